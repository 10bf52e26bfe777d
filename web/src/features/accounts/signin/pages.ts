// The pages before the workspace, loaded together: moving between them needs no further code.
export { AuthCallbackPage } from './AuthCallbackPage';
export { CreateNewPasswordPage } from './CreateNewPasswordPage';
export { ResetPasswordPage } from './ResetPasswordPage';
export { SetPasswordPage } from './SetPasswordPage';
export { SignInPage } from './SignInPage';
export { VerifyOtpPage } from './VerifyOtpPage';
