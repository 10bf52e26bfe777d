export type FieldType = 'string' | 'number' | 'integer' | 'boolean' | 'array' | 'map' | 'timestamp';

export const FIELD_TYPES: readonly { value: FieldType; label: string }[] = [
  { value: 'string', label: 'String' },
  { value: 'number', label: 'Number' },
  { value: 'integer', label: 'Integer' },
  { value: 'boolean', label: 'Boolean' },
  { value: 'array', label: 'Array' },
  { value: 'map', label: 'Map/Object' },
  { value: 'timestamp', label: 'Timestamp' },
];

export interface CollectionField {
  name: string;
  type: FieldType;
}

export interface CollectionTemplate {
  id: string;
  name: string;
  description: string;
  fields: readonly CollectionField[];
}

// Compact "name:type" lists keep the twelve templates readable side by side.
function fields(spec: string): CollectionField[] {
  return spec.split(' ').map((entry) => {
    const [name, type] = entry.split(':');
    return { name, type: type as FieldType };
  });
}

export const COLLECTION_TEMPLATES: readonly CollectionTemplate[] = [
  {
    id: 'users',
    name: 'Users',
    description: 'User profiles with authentication details',
    fields: fields(
      'email:string displayName:string photoUrl:string createdAt:timestamp updatedAt:timestamp metadata:map',
    ),
  },
  {
    id: 'products',
    name: 'Products',
    description: 'E-commerce product catalog',
    fields: fields(
      'name:string description:string price:number sku:string category:string stock:integer imageUrl:string createdAt:timestamp',
    ),
  },
  {
    id: 'orders',
    name: 'Orders',
    description: 'Customer orders and transactions',
    fields: fields(
      'orderNumber:string customerId:string total:number status:string items:array shippingAddress:map createdAt:timestamp updatedAt:timestamp',
    ),
  },
  {
    id: 'posts',
    name: 'Blog Posts',
    description: 'Articles, blogs, or content posts',
    fields: fields(
      'title:string content:string author:string slug:string tags:array published:boolean viewCount:integer createdAt:timestamp updatedAt:timestamp',
    ),
  },
  {
    id: 'comments',
    name: 'Comments',
    description: 'Comments on posts or content',
    fields: fields(
      'content:string authorId:string postId:string parentCommentId:string likes:integer approved:boolean createdAt:timestamp updatedAt:timestamp',
    ),
  },
  {
    id: 'categories',
    name: 'Categories',
    description: 'Product or content categories',
    fields: fields(
      'name:string description:string slug:string icon:string color:string displayOrder:integer createdAt:timestamp',
    ),
  },
  {
    id: 'inventory',
    name: 'Inventory',
    description: 'Stock and inventory management',
    fields: fields(
      'itemName:string sku:string quantity:integer minStock:integer maxStock:integer location:string lastRestocked:timestamp supplier:string',
    ),
  },
  {
    id: 'transactions',
    name: 'Transactions',
    description: 'Financial transactions and payments',
    fields: fields(
      'amount:number currency:string type:string description:string status:string userId:string reference:string date:timestamp',
    ),
  },
  {
    id: 'tasks',
    name: 'Tasks/Todo',
    description: 'Task management and todo lists',
    fields: fields(
      'title:string description:string completed:boolean dueDate:timestamp assignee:string priority:string tags:array createdAt:timestamp updatedAt:timestamp',
    ),
  },
  {
    id: 'reviews',
    name: 'Reviews',
    description: 'Product and service reviews',
    fields: fields(
      'rating:integer title:string comment:string authorId:string productId:string helpful:integer verified:boolean createdAt:timestamp',
    ),
  },
  {
    id: 'settings',
    name: 'Application Settings',
    description: 'App configuration and settings',
    fields: fields(
      'key:string value:string type:string description:string public:boolean updatedAt:timestamp',
    ),
  },
  {
    id: 'events',
    name: 'Events',
    description: 'Events and calendar items',
    fields: fields(
      'eventName:string description:string startDate:timestamp endDate:timestamp location:string attendees:array organizer:string imageUrl:string createdAt:timestamp',
    ),
  },
];

/** The collection name a template proposes: its name lower-cased, white-space runs as "_". */
export function templateCollectionName(templateName: string): string {
  return templateName.toLowerCase().replace(/\s+/g, '_');
}

/** The form a template starts: its proposed name and a copy of its fields to edit. */
export function draftFromTemplate(template: CollectionTemplate): {
  name: string;
  fields: CollectionField[];
} {
  return {
    name: templateCollectionName(template.name),
    fields: template.fields.map((f) => ({ ...f })),
  };
}

/** A blank collection starts with one string field called `id`. */
export function blankDraft(): { name: string; fields: CollectionField[] } {
  return { name: '', fields: [{ name: 'id', type: 'string' }] };
}

const COLLECTION_NAME = /^[A-Za-z0-9_-]+$/;
const FIELD_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

/** The fields that will be created: those whose name is not blank. */
export function namedFields(list: readonly CollectionField[]): CollectionField[] {
  return list.filter((f) => f.name.trim() !== '');
}

/** The first reason a new collection cannot be created, or null when it can. */
export function newCollectionError(name: string, list: readonly CollectionField[]): string | null {
  const trimmed = name.trim();
  if (trimmed === '') return 'Collection name is required';
  if (!COLLECTION_NAME.test(trimmed))
    return 'Collection name can only contain letters, numbers, underscores, and hyphens';
  for (const field of list) {
    // A name of only spaces is a blank row, ignored like an empty one.
    if (field.name.trim() !== '' && !FIELD_NAME.test(field.name))
      return `Invalid field name: "${field.name}". Must start with a letter or underscore.`;
  }
  if (namedFields(list).length === 0) return 'At least one field is required';
  return null;
}
