export { AuthProvider, GOOGLE_NOT_CONFIGURED } from './AuthProvider';
export { SessionGate } from './SessionGate';
