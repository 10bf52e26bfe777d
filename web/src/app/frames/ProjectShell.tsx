// The project frame lives with the project pages; the route table loads it from here.
export { ProjectShell } from '@/features/project-shell/ProjectShell';
