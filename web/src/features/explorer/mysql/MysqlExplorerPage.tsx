import { useParams } from 'react-router-dom';
import { Plus } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { toast } from '@/components/ui/use-toast';
import {
  TABLE_TEMPLATES,
  TableTemplatePicker,
  type TableTemplate,
} from '@/features/explorer/templates';
import { KindPageFrame } from '../kind-page/KindPageFrame';
import { ConsoleCard } from './ConsoleCard';
import { TablesCard } from './TablesCard';
import { createTableSql, quoteMysqlName } from './createTableSql';
import { useRunStatement } from './useRunStatement';

/** A raw SQL console with table templates, and the tables with their columns. */
export function MysqlExplorerPage() {
  const { id = '' } = useParams();
  return (
    <KindPageFrame
      projectId={id}
      kind="mysql"
      kindLabel="MySQL"
      title="MySQL Explorer"
      subtitle="Run SQL and browse the tables of your MySQL database"
    >
      {(project) => <MysqlExplorer projectId={project.id} />}
    </KindPageFrame>
  );
}

function MysqlExplorer({ projectId }: { projectId: string }) {
  const statement = useRunStatement(projectId);

  // A template runs its own statement; the editor's text is left as it is.
  function createFromTemplate(template: TableTemplate) {
    toast.info(`Creating table ${quoteMysqlName(template.tableName)}...`);
    void statement.run(createTableSql(template.tableName, template.columns));
  }

  const picker = (label: string) => (
    <TableTemplatePicker
      onSelect={createFromTemplate}
      trigger={
        <Button variant="outline" size="sm">
          <Plus /> {label}
        </Button>
      }
    />
  );

  return (
    <>
      <ConsoleCard
        running={statement.running}
        templates={picker(`Browse Templates (${TABLE_TEMPLATES.length})`)}
        onExecute={statement.run}
      />
      <TablesCard projectId={projectId} templates={picker('Get Started with a Template')} />
    </>
  );
}
