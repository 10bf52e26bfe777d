// Only the loader lives here: the route table imports it, and must not pull the view's data code
// into the first download.
export const loadTableView = () => import('./TableBrowserPage');
