export { AuthContext, useAuth } from './authContext';
export type { AuthValue, AuthState, AuthOperations } from './authContext';
export {
  useWorkspaceProfile,
  useUpdateProfile,
  profileKeys,
  type Profile,
  type ProfileChanges,
} from './profile';
