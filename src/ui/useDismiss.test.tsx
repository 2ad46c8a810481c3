import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useRef, useState } from 'react';
import { useDialogFocus, useMenuDismiss } from './useDismiss';

function Dialog({ onEscape }: { onEscape: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useDialogFocus(ref, onEscape);
  return (
    <div ref={ref} role="dialog">
      <input aria-label="name" autoFocus />
      {/* A control of its own that answers Escape first. */}
      <button type="button" onKeyDown={(event) => event.key === 'Escape' && event.preventDefault()}>
        inner
      </button>
      <button type="button">last</button>
    </div>
  );
}

// An opener that shows the dialog until Escape.
function Page() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        opener
      </button>
      <button type="button">behind</button>
      {open && <Dialog onEscape={() => setOpen(false)} />}
    </>
  );
}

describe('useDialogFocus', () => {
  it('keeps Tab and Shift+Tab inside, closes on Escape and hands the focus back to the opener', async () => {
    const user = userEvent.setup();
    render(<Page />);
    await user.click(screen.getByRole('button', { name: 'opener' }));
    expect(screen.getByRole('textbox', { name: 'name' })).toHaveFocus();

    await user.tab({ shift: true });
    expect(screen.getByRole('button', { name: 'last' })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole('textbox', { name: 'name' })).toHaveFocus();

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'opener' })).toHaveFocus();
  });

  it('hands the focus back to a clicked opener that did not take the focus', async () => {
    const user = userEvent.setup();
    render(<Page />);
    screen.getByRole('button', { name: 'behind' }).focus();
    // A click that leaves the focus where it was, as the web view's may on a button's icon.
    fireEvent.click(screen.getByRole('button', { name: 'opener' }));
    await user.keyboard('{Escape}');
    expect(screen.getByRole('button', { name: 'opener' })).toHaveFocus();
  });

  it('leaves an Escape that a control inside already handled', async () => {
    const onEscape = vi.fn();
    const user = userEvent.setup();
    render(<Dialog onEscape={onEscape} />);
    screen.getByRole('button', { name: 'inner' }).focus();
    await user.keyboard('{Escape}');
    expect(onEscape).not.toHaveBeenCalled();
    await user.tab();
    await user.keyboard('{Escape}');
    expect(onEscape).toHaveBeenCalledTimes(1);
  });
});

function Menu({ enabled, onDismiss }: { enabled: boolean; onDismiss: () => void }) {
  const menu = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  useMenuDismiss(menu, onDismiss, { enabled, trigger });
  return (
    <>
      <button ref={trigger} type="button">
        options
      </button>
      <div ref={menu} role="menu">
        <span>entry</span>
      </div>
      <p>elsewhere</p>
    </>
  );
}

describe('useMenuDismiss', () => {
  it.each([
    ['inside the menu', 'entry', false],
    ['on the button that toggles it', 'options', false],
    ['anywhere else', 'elsewhere', true],
  ])('a press %s (%s) closes it: %s', (_where, text, closes) => {
    const onDismiss = vi.fn();
    render(<Menu enabled onDismiss={onDismiss} />);
    fireEvent.mouseDown(screen.getByText(text));
    expect(onDismiss).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it('closes on Escape and puts the focus on its button', async () => {
    const onDismiss = vi.fn();
    const user = userEvent.setup();
    render(<Menu enabled onDismiss={onDismiss} />);
    await user.keyboard('{Escape}');
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'options' })).toHaveFocus();
  });

  it('does nothing while disabled', async () => {
    const onDismiss = vi.fn();
    const user = userEvent.setup();
    render(<Menu enabled={false} onDismiss={onDismiss} />);
    fireEvent.mouseDown(screen.getByText('elsewhere'));
    await user.keyboard('{Escape}');
    expect(onDismiss).not.toHaveBeenCalled();
  });
});
