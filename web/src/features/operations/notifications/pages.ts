export { NotificationsPage } from './NotificationsPage';
export { ProjectNotificationsPage } from './ProjectNotificationsPage';
