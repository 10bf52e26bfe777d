import { asArray, isObject } from '@/backend/proxies';

export interface TableColumn {
  name: string;
  type: string;
  nullable: boolean;
  isPrimaryKey: boolean;
}

function yes(value: unknown): boolean {
  return value === true || (typeof value === 'string' && value.toUpperCase() === 'YES');
}

/** The columns of a `mysql-get-table-info` answer, in their order; unnamed entries dropped. */
export function tableColumns(answer: unknown): TableColumn[] {
  const source = isObject(answer) ? answer : {};
  return asArray(source.columns).flatMap((column) =>
    isObject(column) && typeof column.name === 'string'
      ? [
          {
            name: column.name,
            type: typeof column.type === 'string' ? column.type : '',
            nullable: yes(column.nullable),
            isPrimaryKey: yes(column.isPrimaryKey),
          },
        ]
      : [],
  );
}
