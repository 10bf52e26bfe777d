import {
  BarChart3,
  Bell,
  BookOpen,
  CalendarDays,
  CreditCard,
  FileText,
  FolderTree,
  Heart,
  Key,
  MapPin,
  MessageSquare,
  Package,
  PieChart,
  Settings,
  ShieldCheck,
  ShoppingCart,
  Star,
  Tag,
  Ticket,
  Truck,
  UserPlus,
  Users,
  UsersRound,
  Warehouse,
  Repeat,
  type LucideIcon,
} from 'lucide-react';

export interface TemplateColumn {
  name: string;
  /** A PostgreSQL type, possibly followed by `primary key` or `unique`. */
  type: string;
  nullable: boolean;
}

export interface TableTemplate {
  id: string;
  label: string;
  icon: LucideIcon;
  tableName: string;
  description: string;
  columns: TemplateColumn[];
}

/** "email text unique *" → email, "text unique", not nullable (a trailing * marks NOT NULL). */
function column(spec: string): TemplateColumn {
  const required = spec.endsWith(' *');
  const body = required ? spec.slice(0, -2) : spec;
  const space = body.indexOf(' ');
  return { name: body.slice(0, space), type: body.slice(space + 1), nullable: !required };
}

function template(
  id: string,
  label: string,
  icon: LucideIcon,
  tableName: string,
  description: string,
  columns: string,
): TableTemplate {
  return { id, label, icon, tableName, description, columns: columns.split('; ').map(column) };
}

const ID = 'id uuid primary key *';

// prettier-ignore
export const TABLE_TEMPLATES: readonly TableTemplate[] = Object.freeze([
  template('users', 'Users', Users, 'users', 'User profiles and authentication',
    `${ID}; email text unique *; username text; full_name text; avatar_url text; is_active boolean *; created_at timestamptz *; updated_at timestamptz *`),
  template('products', 'Products', Package, 'products', 'E-commerce product catalog',
    `${ID}; name text *; description text; price numeric *; sku text unique; category text; stock_quantity integer *; image_url text; is_active boolean *; created_at timestamptz *; updated_at timestamptz *`),
  template('orders', 'Orders', ShoppingCart, 'orders', 'Customer orders and transactions',
    `${ID}; order_number text unique *; user_id uuid *; total_amount numeric *; status text *; shipping_address jsonb; notes text; created_at timestamptz *; updated_at timestamptz *`),
  template('blog_posts', 'Blog Posts', FileText, 'blog_posts', 'Articles and blog content',
    `${ID}; title text *; slug text unique *; content text *; author_id uuid *; published boolean *; tags text[]; view_count integer *; created_at timestamptz *; published_at timestamptz`),
  template('comments', 'Comments', MessageSquare, 'comments', 'Comments on posts',
    `${ID}; content text *; author_id uuid *; post_id uuid *; parent_id uuid; approved boolean *; created_at timestamptz *`),
  template('categories', 'Categories', FolderTree, 'categories', 'Product or content categories',
    `${ID}; name text unique *; slug text unique *; description text; icon text; color text; order integer *; created_at timestamptz *`),
  template('inventory', 'Inventory', Warehouse, 'inventory', 'Stock and inventory tracking',
    `${ID}; item_name text *; sku text unique; quantity integer *; min_stock integer *; max_stock integer *; location text; last_restocked_at timestamptz; updated_at timestamptz *`),
  template('analytics', 'Analytics Events', BarChart3, 'analytics_events', 'Application usage tracking',
    `${ID}; event_name text *; user_id uuid; session_id text; properties jsonb; created_at timestamptz *`),
  template('payments', 'Payments', CreditCard, 'payments', 'Payment transactions',
    `${ID}; order_id uuid *; amount numeric *; currency text *; status text *; payment_method text; transaction_id text; created_at timestamptz *`),
  template('reviews', 'Reviews & Ratings', Star, 'reviews', 'Product reviews and ratings',
    `${ID}; product_id uuid *; user_id uuid *; rating integer *; title text; content text *; helpful_count integer *; verified_purchase boolean *; created_at timestamptz *`),
  template('wishlists', 'Wishlists', Heart, 'wishlists', 'User wishlists and favorites',
    `${ID}; user_id uuid *; product_id uuid *; priority integer; notes text; added_at timestamptz *`),
  template('addresses', 'Addresses', MapPin, 'addresses', 'User shipping and billing addresses',
    `${ID}; user_id uuid *; type text *; street text *; city text *; state text; postal_code text *; country text *; is_default boolean *; created_at timestamptz *`),
  template('coupons', 'Coupons & Discounts', Ticket, 'coupons', 'Discount codes and promotions',
    `${ID}; code text unique *; discount_type text *; discount_value numeric *; max_uses integer; used_count integer *; valid_from timestamptz *; valid_until timestamptz *; is_active boolean *`),
  template('shipments', 'Shipments', Truck, 'shipments', 'Order shipment tracking',
    `${ID}; order_id uuid *; tracking_number text unique; carrier text; status text *; shipped_at timestamptz; estimated_delivery timestamptz; delivered_at timestamptz; created_at timestamptz *`),
  template('tags', 'Tags', Tag, 'tags', 'Content and product tags',
    `${ID}; name text unique *; slug text unique *; description text; color text; usage_count integer *; created_at timestamptz *`),
  template('subscriptions', 'Subscriptions', Repeat, 'subscriptions', 'User subscription plans',
    `${ID}; user_id uuid *; plan_id uuid *; status text *; current_period_start timestamptz *; current_period_end timestamptz *; cancel_at timestamptz; created_at timestamptz *`),
  template('api_keys', 'API Keys', Key, 'api_keys', 'API keys management',
    `${ID}; user_id uuid *; name text *; key_hash text unique *; last_used_at timestamptz; expires_at timestamptz; is_active boolean *; created_at timestamptz *`),
  template('audit_logs', 'Audit Logs', ShieldCheck, 'audit_logs', 'System activity and change tracking',
    `${ID}; user_id uuid; action text *; resource_type text *; resource_id text *; changes jsonb; ip_address text; created_at timestamptz *`),
  template('notifications', 'Notifications', Bell, 'notifications', 'User notifications and alerts',
    `${ID}; user_id uuid *; type text *; title text *; message text *; is_read boolean *; action_url text; created_at timestamptz *; read_at timestamptz`),
  template('documents', 'Documents', BookOpen, 'documents', 'Document storage and management',
    `${ID}; title text *; description text; file_url text *; file_type text *; file_size bigint *; owner_id uuid *; is_public boolean *; created_at timestamptz *; updated_at timestamptz *`),
  template('reports', 'Reports', PieChart, 'reports', 'Business reports and analytics',
    `${ID}; name text *; type text *; description text; data jsonb; created_by uuid *; is_public boolean *; created_at timestamptz *; updated_at timestamptz *`),
  template('settings', 'Settings', Settings, 'settings', 'User and application settings',
    `${ID}; user_id uuid; key text *; value jsonb *; updated_at timestamptz *`),
  template('teams', 'Teams', UsersRound, 'teams', 'Team collaboration management',
    `${ID}; name text *; slug text unique *; description text; avatar_url text; owner_id uuid *; is_public boolean *; created_at timestamptz *; updated_at timestamptz *`),
  template('team_members', 'Team Members', UserPlus, 'team_members', 'Team membership and roles',
    `${ID}; team_id uuid *; user_id uuid *; role text *; joined_at timestamptz *`),
  template('events', 'Events', CalendarDays, 'events', 'Calendar and event management',
    `${ID}; title text *; description text; start_date timestamptz *; end_date timestamptz *; location text; organizer_id uuid *; capacity integer; created_at timestamptz *`),
]);

/** Templates whose label or description contains the text (case-insensitive), in order. */
export function searchTemplates(
  text: string,
  templates: readonly TableTemplate[] = TABLE_TEMPLATES,
): TableTemplate[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return [...templates];
  return templates.filter(
    (t) => t.label.toLowerCase().includes(needle) || t.description.toLowerCase().includes(needle),
  );
}

/** The first four column names and, for the rest, "+<n>". */
export function columnSummary(template: TableTemplate): { names: string[]; more: string | null } {
  const names = template.columns.slice(0, 4).map((c) => c.name);
  const rest = template.columns.length - names.length;
  return { names, more: rest > 0 ? `+${rest}` : null };
}
