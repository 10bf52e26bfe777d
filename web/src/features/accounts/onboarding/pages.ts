export { LoadingStepPage } from './LoadingStepPage';
export { TermsStepPage } from './TermsStepPage';
export { WarningStepPage } from './WarningStepPage';
export { WorkspaceStepPage } from './WorkspaceStepPage';
