import { Outlet } from 'react-router-dom';

// Temporary frame until the main layout lands.
export function MainLayout() {
  return <Outlet />;
}
