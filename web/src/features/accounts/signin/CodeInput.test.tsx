import { useState } from 'react';
import { fireEvent, render, screen } from '@testing-library/react';
import { CodeInput } from './CodeInput';

function Harness({ initial = '' }: { initial?: string }) {
  const [code, setCode] = useState(initial);
  return (
    <>
      <CodeInput value={code} onChange={setCode} />
      <output data-testid="code">{code}</output>
    </>
  );
}

const box = (n: number) => screen.getByLabelText(`Digit ${n}`) as HTMLInputElement;
const code = () => screen.getByTestId('code').textContent;
const paste = (target: HTMLElement, text: string) =>
  fireEvent.paste(target, { clipboardData: { getData: () => text } });

describe('CodeInput', () => {
  it('spreads a pasted code over the six boxes, ignoring spaces and dashes', () => {
    render(<Harness />);
    paste(box(1), ' 123-456 ');
    expect(code()).toBe('123456');
    expect([1, 2, 3, 4, 5, 6].map((n) => box(n).value)).toEqual(['1', '2', '3', '4', '5', '6']);
  });

  it('types digit by digit and refuses letters', () => {
    render(<Harness />);
    fireEvent.change(box(1), { target: { value: '7' } });
    fireEvent.change(box(2), { target: { value: 'x' } });
    fireEvent.change(box(2), { target: { value: '8' } });
    expect(code()).toBe('78');
  });

  it('moves the focus before the next key arrives, so quick typing loses no digit', () => {
    render(<Harness />);
    box(1).focus();
    for (const digit of '493027') {
      // Each key goes to whichever box has the focus now, with no frame in between.
      const focused = document.activeElement as HTMLInputElement;
      fireEvent.change(focused, { target: { value: focused.value + digit } });
    }
    expect(code()).toBe('493027');
    expect(document.activeElement).toBe(box(6));
  });

  it('backspace in an empty box clears the digit before it', () => {
    render(<Harness initial="123" />);
    fireEvent.keyDown(box(4), { key: 'Backspace' });
    expect(code()).toBe('12');
    fireEvent.keyDown(box(1), { key: 'Backspace' });
    expect(code()).toBe('2');
  });
});
