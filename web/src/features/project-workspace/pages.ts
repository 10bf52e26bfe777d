export { ProjectOverviewPage } from './overview/OverviewPage';
export { ProjectSettingsPage } from './settings/ProjectSettingsPage';
