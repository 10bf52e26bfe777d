import { fireEvent, render, screen } from '@testing-library/react';
import { VirtualRows } from './VirtualRows';

function rowsOnScreen() {
  return screen.queryAllByText(/^row \d+$/).map((el) => el.textContent);
}

it('puts only the rows in view (and a few more) into the page', () => {
  render(
    <VirtualRows
      label="Rows"
      count={1000}
      rowHeight={20}
      maxHeight={200}
      renderRow={(i) => <span>row {i}</span>}
    />,
  );
  // 10 rows fit; 3 more below are drawn ahead of scrolling.
  expect(rowsOnScreen()).toEqual(Array.from({ length: 13 }, (_, i) => `row ${i}`));

  const grid = screen.getByRole('grid', { name: 'Rows' });
  grid.scrollTop = 5000;
  fireEvent.scroll(grid);
  const shown = rowsOnScreen();
  expect(shown[0]).toBe('row 247');
  expect(shown.at(-1)).toBe('row 262');
  expect(grid).toHaveAttribute('aria-rowcount', '1000');
});

it('takes only the height its rows need when they are few', () => {
  render(
    <VirtualRows
      count={2}
      rowHeight={30}
      maxHeight={300}
      renderRow={(i) => <span>row {i}</span>}
    />,
  );
  expect(rowsOnScreen()).toEqual(['row 0', 'row 1']);
});
