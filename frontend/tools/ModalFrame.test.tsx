// Where focus goes when a dialog closes.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useLayoutEffect, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import '../i18n';
import { ModalFrame } from './ModalFrame';

afterEach(cleanup);

// A menu whose item closes the menu and opens a dialog, as the top bar's are.
function MenuThenDialog() {
  const [menu, setMenu] = useState(false);
  const [dialog, setDialog] = useState(false);
  return (
    <>
      <div className="menu-anchor">
        <button type="button" aria-haspopup="menu" onClick={() => setMenu((m) => !m)}>
          More
        </button>
        {menu && (
          <div role="menu">
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setMenu(false);
                setDialog(true);
              }}
            >
              About
            </button>
          </div>
        )}
      </div>
      <button type="button">Elsewhere</button>
      {dialog && (
        <ModalFrame title="About" onClose={() => setDialog(false)}>
          <p>Text</p>
        </ModalFrame>
      )}
    </>
  );
}

describe('a dialog that closes', () => {
  it('gives focus to the menu button when the item that opened it went with its menu', () => {
    render(<MenuThenDialog />);
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    const item = screen.getByRole('menuitem', { name: 'About' });
    item.focus();
    fireEvent.click(item);
    const dialog = screen.getByRole('dialog');
    expect(dialog.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement as Element, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'More' }));
  });

  it('gives focus back to the element it came from when that is still there', () => {
    function Plain() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Open
          </button>
          {open && (
            <ModalFrame title="Dialog" onClose={() => setOpen(false)}>
              <p>Text</p>
            </ModalFrame>
          )}
        </>
      );
    }
    render(<Plain />);
    const opener = screen.getByRole('button', { name: 'Open' });
    opener.focus();
    fireEvent.click(opener);
    fireEvent.keyDown(document.activeElement as Element, { key: 'Escape' });
    expect(document.activeElement).toBe(opener);
  });
});

describe('the page root while dialogs are up', () => {
  // The style sheet stops the panes under a dialog from scrolling (and so
  // from drawing their scrollbars over it) while the root says one is up.
  function Dialogs({ open }: { open: number }) {
    return (
      <>
        {Array.from({ length: open }, (_, i) => (
          <ModalFrame key={i} title={`Dialog ${i}`} onClose={() => undefined}>
            <p>body</p>
          </ModalFrame>
        ))}
      </>
    );
  }
  const marked = () => document.documentElement.dataset.modalOpen;

  it('says so from the first dialog shown until the last one closes', () => {
    const { rerender, unmount } = render(<Dialogs open={0} />);
    expect(marked()).toBeUndefined();
    rerender(<Dialogs open={2} />);
    expect(marked()).toBe('true');
    rerender(<Dialogs open={1} />);
    expect(marked()).toBe('true');
    rerender(<Dialogs open={0} />);
    expect(marked()).toBeUndefined();
    rerender(<Dialogs open={1} />);
    unmount();
    expect(marked()).toBeUndefined();
  });

  it('says so before the dialog is first painted', () => {
    // A layout effect after the dialog runs before the browser paints: the
    // mark must already be there, or the panes under the first painted
    // frame of the dialog still scroll and show their scrollbar over it.
    const seen: Array<string | undefined> = [];
    function AfterTheDialog() {
      useLayoutEffect(() => {
        seen.push(marked());
      }, []);
      return null;
    }
    render(
      <>
        <ModalFrame title="Dialog" onClose={() => undefined}>
          <p>body</p>
        </ModalFrame>
        <AfterTheDialog />
      </>,
    );
    expect(seen).toEqual(['true']);
  });
});
