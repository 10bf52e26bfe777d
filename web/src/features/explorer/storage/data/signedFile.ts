import { callProjectProxy, failOnErrorText } from '@/backend/proxies';

/** A stored file's time-limited addresses: one to show it, one that downloads it by name. */
export interface SignedFile {
  url: string;
  downloadUrl: string;
}

export async function fetchSignedFile(
  projectId: string,
  bucket: string,
  path: string,
): Promise<SignedFile> {
  const answer = failOnErrorText(
    await callProjectProxy<{ signedUrl?: unknown; downloadUrl?: unknown }>({
      project_id: projectId,
      action: 'get-signed-url',
      table: bucket,
      search: path,
    }),
  );
  if (typeof answer?.signedUrl !== 'string' || answer.signedUrl === '')
    throw new Error('No signed address in the answer');
  const download = typeof answer.downloadUrl === 'string' ? answer.downloadUrl : '';
  return { url: answer.signedUrl, downloadUrl: download || answer.signedUrl };
}
