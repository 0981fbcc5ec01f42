import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ToastProvider } from '../toast';
import { ConfirmDialog } from './ConfirmDialog';
import { ModalDialog } from './ModalDialog';

afterEach(cleanup);


function Opener({ onClose }: { onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>Open</button>
      {open && (
        <ModalDialog
          label="Test dialog"
          onClose={() => {
            onClose?.();
            setOpen(false);
          }}
        >
          <p>Text</p>
          <button disabled>Disabled</button>
          <input aria-label="First field" />
          <a>no address</a>
          <button>Middle</button>
          <a href="#x">Last link</a>
        </ModalDialog>
      )}
    </>
  );
}

const tab = (shift = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Tab', shiftKey: shift });

describe('ModalDialog', () => {
  it('focuses the first field, keeps Tab inside and gives focus back on closing', () => {
    render(<Opener />);
    const opener = screen.getByText('Open');
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'Test dialog' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    // The disabled button comes first in the document; focus skips it.
    const field = screen.getByLabelText('First field');
    expect(document.activeElement).toBe(field);

    screen.getByText('Last link').focus();
    tab();
    expect(document.activeElement).toBe(field);
    tab(true);
    expect(document.activeElement).toBe(screen.getByText('Last link'));

    // Focus outside the dialog: Shift+Tab goes to the last, Tab to the first.
    opener.focus();
    tab(true);
    expect(document.activeElement).toBe(screen.getByText('Last link'));
    opener.focus();
    tab();
    expect(document.activeElement).toBe(field);

    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('closes on Escape without letting the page see it', () => {
    const pageEscape = vi.fn();
    window.addEventListener('keydown', pageEscape);
    const onClose = vi.fn();
    render(<Opener onClose={onClose} />);
    fireEvent.click(screen.getByText('Open'));
    fireEvent.keyDown(screen.getByLabelText('First field'), { key: 'Escape' });
    window.removeEventListener('keydown', pageEscape);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(pageEscape).not.toHaveBeenCalled();
  });

  it('closes on a press on the backdrop, not on the panel', () => {
    const onClose = vi.fn();
    render(<Opener onClose={onClose} />);
    fireEvent.click(screen.getByText('Open'));
    fireEvent.mouseDown(screen.getByRole('dialog'));
    fireEvent.mouseDown(screen.getByText('Text'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector('.modal-bg')!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps an autoFocus element focused instead of the first field, and still returns focus', () => {
    const outside = document.createElement('button');
    document.body.appendChild(outside);
    outside.focus();
    const { unmount } = render(
      <ModalDialog label="d" onClose={() => {}}>
        <input aria-label="field" />
        <button autoFocus>Go</button>
      </ModalDialog>,
    );
    expect(document.activeElement?.textContent).toBe('Go');
    unmount();
    expect(document.activeElement).toBe(outside);
  });
});

describe('ConfirmDialog', () => {
  it('focuses Cancel, disables the button while the action runs, and closes even when it fails', async () => {
    let fail: (e: Error) => void = () => {};
    const onOk = vi.fn(() => new Promise<void>((_, reject) => (fail = reject)));
    const onClose = vi.fn();
    render(
      <ToastProvider>
        <ConfirmDialog title="Delete item?" text="It goes to the trash." ok="Delete" danger onClose={onClose} onOk={onOk} />
      </ToastProvider>,
    );
    expect(document.activeElement?.textContent).toBe('Cancel');
    const ok = screen.getByText('Delete') as HTMLButtonElement;
    expect(ok.className).toContain('danger');
    fireEvent.click(ok);
    expect(ok.disabled).toBe(true);
    await act(async () => {
      fail(new Error('Could not delete it.'));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Could not delete it.').className).toBe('toast bad');
  });
});
