import { asArray, asNumber, isObject } from '@/backend/proxies';

export interface InferredField {
  name: string;
  type: string;
  nullable: boolean;
  coverage: string;
}

export interface InferredSchema {
  fields: InferredField[];
  sampledDocuments: number;
}

/** A coverage share as shown: a number gets "%", a text is kept, anything else is "—". */
export function coverageText(value: unknown): string {
  const share = asNumber(value);
  if (share !== null) return `${share}%`;
  return typeof value === 'string' && value !== '' ? value : '—';
}

/** The fields and sample count of a `mongodb-infer-schema` answer; unnamed fields are dropped. */
export function inferredSchema(answer: unknown): InferredSchema {
  const source = isObject(answer) ? answer : {};
  const fields: InferredField[] = [];
  for (const field of asArray(source.fields)) {
    if (!isObject(field) || typeof field.name !== 'string') continue;
    fields.push({
      name: field.name,
      type: typeof field.type === 'string' ? field.type : 'unknown',
      nullable: field.nullable === true,
      coverage: coverageText(field.coverage),
    });
  }
  return { fields, sampledDocuments: asNumber(source.sampled_documents) ?? 0 };
}
