import {
  ArrowRightLeft,
  Brain,
  Bug,
  CalendarClock,
  Database,
  FileText,
  Flame,
  Gauge,
  Hand,
  Image,
  KeyRound,
  Mail,
  MessageSquare,
  Network,
  RefreshCw,
  Search,
  Send,
  ShieldAlert,
  ShieldCheck,
  Shuffle,
  Hash,
  Video,
  Wallet,
  Webhook,
  type LucideIcon,
} from 'lucide-react';
import { FUNCTION_SOURCES } from './functionSources';

export { DEFAULT_FUNCTION_SOURCE } from './functionSources';

export interface FunctionTemplate {
  id: string;
  label: string;
  slug: string;
  icon: LucideIcon;
  description: string;
  code: string;
}

function template(
  slug: string,
  label: string,
  icon: LucideIcon,
  description: string,
): FunctionTemplate {
  return { id: slug, label, slug, icon, description, code: FUNCTION_SOURCES[slug] };
}

// prettier-ignore
export const FUNCTION_TEMPLATES: readonly FunctionTemplate[] = Object.freeze([
  template('hello-world', 'Hello World', Hand, 'Simple JSON API response'),
  template('send-email', 'Send Email', Mail, 'Email notification sender (requires email provider)'),
  template('webhook-receiver', 'Webhook Receiver', Webhook, 'Generic webhook receiver and processor'),
  template('jwt-guard', 'JWT Protected', ShieldCheck, 'JWT authentication guard'),
  template('db-query', 'Database Query', Database, 'Query Supabase database'),
  template('image-resize', 'Image Resize', Image, 'Image processing and resizing'),
  template('task-scheduler', 'Task Scheduler', CalendarClock, 'Scheduled task execution'),
  template('error-logger', 'Error Logger', Bug, 'Application error logging'),
  template('api-proxy', 'API Proxy', Network, 'Secure external API proxy'),
  template('sms-sender', 'SMS Sender', MessageSquare, 'Send SMS messages (Twilio/MessageBird)'),
  template('pdf-generator', 'PDF Generator', FileText, 'Generate PDF documents'),
  template('payment-webhook', 'Payment Webhook', Wallet, 'Handle payment webhooks (Stripe/PayPal)'),
  template('data-transformer', 'Data Transformer', Shuffle, 'Transform and normalize data'),
  template('video-processing', 'Video Processing', Video, 'Process and transcode videos'),
  template('rate-limiter', 'Rate Limiter', Gauge, 'Advanced rate limiting'),
  template('content-moderation', 'Content Moderation', ShieldAlert, 'AI-powered content moderation'),
  template('notification-hub', 'Notification Hub', Send, 'Multi-channel notifications (Email/SMS/Push)'),
  template('ml-classifier', 'ML Classifier', Brain, 'Classification using machine learning'),
  template('search-indexer', 'Search Indexer', Search, 'Update search indices'),
  template('webhook-forwarder', 'Webhook Forwarder', ArrowRightLeft, 'Forward webhooks with retry logic'),
  template('data-sync', 'Data Sync', RefreshCw, 'Sync data between systems'),
  template('oauth-exchange', 'OAuth Exchange', KeyRound, 'OAuth token exchange handler'),
  template('cache-warmer', 'Cache Warmer', Flame, 'Pre-populate caches'),
  template('slack-integration', 'Slack Integration', Hash, 'Send messages to Slack'),
]);

/** Templates whose label, description or slug contains the text (case-insensitive), in order. */
export function searchFunctionTemplates(
  text: string,
  templates: readonly FunctionTemplate[] = FUNCTION_TEMPLATES,
): FunctionTemplate[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return [...templates];
  return templates.filter((t) =>
    [t.label, t.description, t.slug].some((field) => field.toLowerCase().includes(needle)),
  );
}
