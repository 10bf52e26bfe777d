import { Outlet } from 'react-router-dom';

/** The financial reports section: its chooser at the index, one report per child. */
export function ReportsFrame() {
  return <Outlet />;
}
