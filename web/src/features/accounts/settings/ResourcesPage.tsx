import { Download, ExternalLink, FileText } from 'lucide-react';
import { toast } from '@/components/ui/use-toast';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { Button } from '@/components/ui/button';
import { Spinner } from '@/components/ui/spinner';
import { downloadFile } from '@/lib/download';
import { useUserResources, type UserResource } from '../data/user-resources';
import { SettingsSection } from './SettingsSection';

export function resourceTitle(resourceType: string): string {
  return resourceType === 'terms' ? 'Terms of Service' : 'Beta Warning Acknowledgement';
}

export function resourceFileName(resourceType: string): string {
  return `${resourceType}_agreement.pdf`;
}

/** Saves the stored document under its agreement file name. */
async function saveResource(resource: UserResource) {
  const name = resourceFileName(resource.resource_type);
  try {
    const response = await fetch(resource.resource_url);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    downloadFile(await response.blob(), name, 'application/pdf');
  } catch (error) {
    console.error('Could not download the resource:', error);
    toast.error('Could not download the document. Try "View" instead.');
  }
}

/** The legal documents recorded at onboarding. */
export function SettingsResourcesPage() {
  const { data: resources = [], isLoading } = useUserResources();

  usePageMeta(
    'Settings Resources',
    'View and download your compliance and legal acknowledgement documents.',
    'settings, resources, terms, warning, compliance',
  );

  return (
    <SettingsSection title="Resources" description="Documentation and legal agreements">
      {isLoading ? (
        <div className="flex justify-center py-10">
          <Spinner className="size-7" />
        </div>
      ) : resources.length === 0 ? (
        <p className="py-10 text-center text-sm text-muted-foreground">
          No resources available at this time.
        </p>
      ) : (
        <ul className="divide-y rounded-lg border">
          {resources.map((resource) => (
            <li key={resource.id} className="flex items-center gap-4 px-4 py-3">
              <span className="flex size-10 shrink-0 items-center justify-center rounded-lg bg-primary/10 text-primary">
                <FileText className="size-5" aria-hidden="true" />
              </span>
              <div className="min-w-0 flex-1">
                <p className="truncate text-sm font-medium">
                  {resourceTitle(resource.resource_type)}
                </p>
                <p className="text-xs text-muted-foreground">
                  Accepted on {new Date(resource.created_at).toLocaleDateString()}
                </p>
              </div>
              <Button variant="outline" size="sm" asChild>
                <a href={resource.resource_url} target="_blank" rel="noopener noreferrer">
                  <ExternalLink />
                  View
                </a>
              </Button>
              <Button
                variant="ghost"
                size="icon"
                aria-label={`Download ${resourceTitle(resource.resource_type)}`}
                title="Download"
                onClick={() => void saveResource(resource)}
              >
                <Download />
              </Button>
            </li>
          ))}
        </ul>
      )}
    </SettingsSection>
  );
}
