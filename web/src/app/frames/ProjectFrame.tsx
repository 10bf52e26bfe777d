// The project frame lives with the project pages; the route table loads it from here.
export { ProjectFrame } from '@/features/project-workspace/ProjectFrame';
