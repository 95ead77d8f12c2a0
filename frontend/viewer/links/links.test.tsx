import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeIpc, reject, type FakeIpc } from '../../engine/testing/fakeIpc';
import { linkBox, LinkOverlay, useLinkActivation, type PdfLinkAnnotation } from './links';

let fake: FakeIpc | null = null;
afterEach(() => {
  cleanup();
  fake?.remove();
  fake = null;
  localStorage.clear();
});

describe('link buttons', () => {
  it.each([
    [[100, 600, 300, 620]],
    [[300, 620, 100, 600]],
  ] as const)('%j is placed over its rectangle whichever corner comes first', (rect) => {
    expect(linkBox(rect as unknown as PdfLinkAnnotation['rect'], 792, 2)).toEqual({ left: 200, top: 344, width: 400, height: 40 });
  });
});

function Page({ links }: { links: PdfLinkAnnotation[] }) {
  const { activate, dialog } = useLinkActivation();
  return (
    <>
      <LinkOverlay links={links} pageIndex={0} pageHeight={792} zoom={1} highlight={false} onActivate={activate} />
      {dialog}
    </>
  );
}

describe('activating a link', () => {
  const links: PdfLinkAnnotation[] = [{ pageIndex: 0, rect: [10, 10, 50, 30], uri: 'https://example.org/a' }, { pageIndex: 1, rect: [1, 1, 2, 2], uri: 'https://example.org/b' }];
  const opened = () => fake!.calls.filter((c) => c.name === 'open_external_url').map((c) => c.args.url);

  it('asks first; "Open once" opens; "Always allow" stores "true" and later links open at once', async () => {
    fake = installFakeIpc({ open_external_url: () => null });
    render(<Page links={links} />);
    expect(screen.getAllByRole('button', { name: /example/ })).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'https://example.org/a' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open once' }));
    await waitFor(() => expect(opened()).toEqual(['https://example.org/a']));
    expect(localStorage.getItem('folivane.links.autoOpen')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'https://example.org/a' }));
    fireEvent.click(screen.getByRole('button', { name: 'Always allow' }));
    expect(localStorage.getItem('folivane.links.autoOpen')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'https://example.org/a' }));
    await waitFor(() => expect(opened()).toHaveLength(3));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a refusal of the native side is passed on to the notices, nothing else happens', async () => {
    fake = installFakeIpc({ open_external_url: () => reject('url not allowed: only the product site may be opened') });
    localStorage.setItem('folivane.links.autoOpen', 'true');
    const { subscribeCommandFailures } = await import('../../engine/errors');
    const notices: string[] = [];
    const off = subscribeCommandFailures((e) => notices.push(e.message));
    render(<Page links={links} />);
    fireEvent.click(screen.getByRole('button', { name: 'https://example.org/a' }));
    await waitFor(() => expect(notices.join()).toContain('url not allowed'));
    off();
  });
});
