import { useParams } from 'react-router-dom';
import { KindPageFrame } from '../kind-page/KindPageFrame';
import { CollectionsCard } from './CollectionsCard';

/** The collections of a MongoDB project: create, rename, delete and inspect them. */
export function MongoExplorerPage() {
  const { id = '' } = useParams();
  return (
    <KindPageFrame
      projectId={id}
      kind="mongodb"
      kindLabel="MongoDB"
      title="MongoDB Explorer"
      subtitle="Manage the collections of your MongoDB database"
    >
      {(project) => <CollectionsCard projectId={project.id} />}
    </KindPageFrame>
  );
}
