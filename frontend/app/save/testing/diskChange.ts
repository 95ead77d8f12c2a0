// The disk-change question in unit tests: the core's refusal of a write over
// a file another program changed, and an asker that stands in for the
// window's dialog.
import { setDiskChangeAsker, type DiskChangeAnswer, type DiskChangeAsk } from '../diskChangeQuestion';

export const DISK_CHANGED = 'file-changed-on-disk: another program changed this file since it was opened or last saved here';

// Answers the question with `answers` in turn, the last one again once they
// run out, and records every question in `asked`. `stop` takes it away.
export function answerDiskChange(...answers: [DiskChangeAnswer, ...DiskChangeAnswer[]]): { asked: DiskChangeAsk[]; stop(): void } {
  const asked: DiskChangeAsk[] = [];
  const left = [...answers];
  const stop = setDiskChangeAsker(async (ask) => {
    asked.push(ask);
    return left.length > 1 ? left.shift()! : left[0];
  });
  return { asked, stop };
}
