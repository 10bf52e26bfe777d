/** Background notification generation while signed in; renders nothing. */
export function NotificationSync() {
  return null;
}
