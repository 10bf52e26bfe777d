/** The failure of a service call, carrying what the user and a report need. */
export class EdgeFunctionError extends Error {
  readonly errorRef: string | null;
  readonly statusCode: number | null;
  readonly functionName: string;
  readonly rawDetails: string | null;

  constructor(
    message: string,
    errorRef: string | null = null,
    statusCode: number | null = null,
    functionName: string = 'unknown-function',
    rawDetails: string | null = null,
  ) {
    super(message);
    this.name = 'EdgeFunctionError';
    this.errorRef = errorRef;
    this.statusCode = statusCode;
    this.functionName = functionName || 'unknown-function';
    this.rawDetails = rawDetails;
  }
}

export function isEdgeFunctionError(error: unknown): error is EdgeFunctionError {
  return error instanceof EdgeFunctionError;
}
