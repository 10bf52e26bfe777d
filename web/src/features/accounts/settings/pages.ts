export { AccountSettingsFrame } from './AccountSettingsFrame';
export { SettingsDeletedRecordsPage } from './DeletedRecordsPage';
export { SettingsOverviewPage } from './OverviewPage';
export { SettingsProfilePage } from './ProfilePage';
export { SettingsResourcesPage } from './ResourcesPage';
export { SettingsSecurityPage } from './SecurityPage';
