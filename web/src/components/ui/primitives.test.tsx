import { fireEvent, render, screen } from '@testing-library/react';
import { Button } from './button';
import { Progress } from './progress';

describe('Button', () => {
  it('does not submit the form around it unless asked to', () => {
    const onSubmit = vi.fn((event: { preventDefault: () => void }) => event.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <Button>Cancel</Button>
        <Button type="submit">Save</Button>
      </form>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onSubmit).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it('styles its child instead of a button with asChild', () => {
    render(
      <Button asChild variant="outline">
        <a href="/logs">Logs</a>
      </Button>,
    );
    const link = screen.getByRole('link', { name: 'Logs' });
    expect(link).not.toHaveAttribute('type');
    expect(link.className).toContain('border');
  });
});

describe('Progress', () => {
  it.each([
    [50, 100, '50%', '50'],
    [150, 100, '100%', '100'],
    [-5, 100, '0%', '0'],
    [3, 4, '75%', '3'],
  ])('value %d of %d fills %s', (value, max, width, announced) => {
    render(<Progress value={value} max={max} aria-label="Upload" />);
    const bar = screen.getByRole('progressbar', { name: 'Upload' });
    expect(bar).toHaveAttribute('aria-valuenow', announced);
    expect((bar.firstElementChild as HTMLElement).style.width).toBe(width);
  });

  it('runs indeterminate without a value', () => {
    render(<Progress aria-label="Loading" />);
    const bar = screen.getByRole('progressbar', { name: 'Loading' });
    expect(bar).not.toHaveAttribute('aria-valuenow');
    expect(bar).toHaveAttribute('data-state', 'indeterminate');
  });
});
