import { afterEach, describe, expect, it } from 'vitest';
import { installFakeIpc, reject, type FakeIpc } from '../../engine/testing/fakeIpc';
import { saveAsThroughChooser, type DiskChangeAnswer } from './diskChangeQuestion';
import { answerDiskChange, DISK_CHANGED as CHANGED } from './testing/diskChange';

let fake: FakeIpc | null = null;
let stopAsking: () => void = () => undefined;
afterEach(() => {
  stopAsking();
  fake?.remove();
  fake = null;
});

// The core refuses the chooser's pick of the document's own changed file
// until it is told to overwrite; every call is recorded.
function refusingCore() {
  const refuseUnlessTold = (args: { overwriteChanged?: boolean }) => (args.overwriteChanged ? '/d/X.pdf' : reject(CHANGED));
  fake = installFakeIpc({
    save_pdf_as_dialog: refuseUnlessTold,
    save_unsigned_copy_as_dialog: refuseUnlessTold,
    save_pdf: (args: { overwriteChanged?: boolean }) => (args.overwriteChanged ? null : reject(CHANGED)),
  });
  return fake;
}

function answering(answer: DiskChangeAnswer) {
  const { asked, stop } = answerDiskChange(answer);
  stopAsking = stop;
  return asked;
}

describe('Save As onto the document’s own file another program changed', () => {
  const cases: { name: string; command: 'save_pdf_as_dialog' | 'save_unsigned_copy_as_dialog'; answer: DiskChangeAnswer; written: string | null; calls: { name: string; args: unknown }[] }[] = [
    { name: 'Cancel writes nothing', command: 'save_pdf_as_dialog', answer: 'cancel', written: null, calls: [{ name: 'save_pdf_as_dialog', args: {} }] },
    {
      name: 'Overwrite saves over the file already picked, without choosing again',
      command: 'save_pdf_as_dialog',
      answer: 'overwrite',
      written: '/d/X.pdf',
      calls: [
        { name: 'save_pdf_as_dialog', args: {} },
        { name: 'save_pdf', args: { path: '/d/X.pdf', overwriteChanged: true } },
      ],
    },
    {
      name: 'Overwrite writes the unsigned copy with its own command',
      command: 'save_unsigned_copy_as_dialog',
      answer: 'overwrite',
      written: '/d/X.pdf',
      calls: [
        { name: 'save_unsigned_copy_as_dialog', args: {} },
        { name: 'save_unsigned_copy_as_dialog', args: { overwriteChanged: true } },
      ],
    },
  ];
  for (const c of cases) {
    it(`${c.command}: asks the question with no Save As in it; ${c.name}`, async () => {
      const core = refusingCore();
      const asked = answering(c.answer);
      const steps: string[] = [];
      const written = await saveAsThroughChooser(c.command, '/d/X.pdf', { asking: () => steps.push('asking'), resumed: () => steps.push('resumed') });
      expect(written).toBe(c.written);
      expect(asked).toEqual([{ saveAs: false }]);
      expect(steps).toEqual(c.answer === 'overwrite' ? ['asking', 'resumed'] : ['asking']);
      expect(core.calls.map(({ name, args }) => ({ name, args: args ?? {} }))).toEqual(c.calls);
    });
  }

  it('a pick elsewhere, a cancelled chooser and other failures are as before', async () => {
    const asked = answering('overwrite');
    fake = installFakeIpc({ save_pdf_as_dialog: () => '/d/Y.pdf' });
    expect(await saveAsThroughChooser('save_pdf_as_dialog', '/d/X.pdf')).toBe('/d/Y.pdf');
    fake.remove();
    fake = installFakeIpc({ save_pdf_as_dialog: () => null });
    expect(await saveAsThroughChooser('save_pdf_as_dialog', '/d/X.pdf')).toBeNull();
    fake.remove();
    fake = installFakeIpc({ save_pdf_as_dialog: () => reject('Failed to save PDF: disk full') });
    await expect(saveAsThroughChooser('save_pdf_as_dialog', '/d/X.pdf')).rejects.toBeTruthy();
    expect(asked).toEqual([]);
  });
});
