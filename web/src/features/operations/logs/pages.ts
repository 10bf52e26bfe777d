export { LogsCenterPage } from './LogsCenterPage';
export { ProjectLogsPage } from './ProjectLogsPage';
