/**
 * The rows of a table read, or none when the read fails or answers something other than a
 * list: for cards that show what they can instead of failing as a whole.
 */
export async function rowsOrNone<T>(
  read: PromiseLike<{ data: unknown; error: unknown }>,
): Promise<T[]> {
  try {
    const { data, error } = await read;
    if (error || !Array.isArray(data)) return [];
    return data as T[];
  } catch {
    return [];
  }
}
