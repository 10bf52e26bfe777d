export { AuthProvider, GOOGLE_NOT_CONFIGURED } from './AuthProvider';
export { AuthContext, useAuth } from './authContext';
export type { AuthValue, AuthState, AuthOperations } from './authContext';
export { SessionGate } from './SessionGate';
export {
  useWorkspaceProfile,
  useUpdateProfile,
  profileKeys,
  type Profile,
  type ProfileChanges,
} from './profile';
