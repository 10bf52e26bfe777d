// The wording of the two onboarding documents. Contact addresses are the operator's and are
// not part of the product, so the texts point to "the operator's published contacts".

export interface LegalSection {
  title: string;
  paragraphs: readonly string[];
  /** A list under the paragraphs: a bold lead, then an optional plain note. */
  points?: readonly { strong: string; note?: string }[];
}

export const TERMS_VERSION_LINE = 'Version 2.0 · Effective April 15, 2026';

export const TERMS_INTRO =
  'These Terms of Service ("Terms") are an agreement between you, the person or organisation ' +
  'creating an account ("you"), and the operator of this Varnel service ("we", "us"). They ' +
  'govern your use of the Varnel desktop application and the hosted service behind it. Please ' +
  'read every section before you accept.';

export const TERMS_DEFINITIONS: readonly { term: string; meaning: string }[] = [
  {
    term: 'Platform',
    meaning: 'The Varnel desktop application, its interface and the hosted backend it talks to.',
  },
  {
    term: 'Connected Database',
    meaning:
      'Any database or data service (Supabase, Neon, PostgreSQL, Firebase, MongoDB, MySQL) whose connection details you give the Platform.',
  },
  { term: 'Project', meaning: 'The record of one Connected Database inside your Workspace.' },
  {
    term: 'Workspace',
    meaning: 'The named space that groups your Projects, settings, finance data and team members.',
  },
  {
    term: 'User Data',
    meaning:
      'Everything you or your Connected Databases put into the Platform: rows, schemas, logs, files, reports and feedback.',
  },
  {
    term: 'Credentials',
    meaning:
      'Connection strings, passwords, API keys, service-account files and any other secret that grants access to a Connected Database.',
  },
  {
    term: 'AI Features',
    meaning:
      'Scans, findings, suggested fixes, reports, chat assistants and simulations produced by automated analysis.',
  },
];

export const TERMS_SECTIONS: readonly LegalSection[] = [
  {
    title: 'Acceptance of terms',
    paragraphs: [
      'By creating an account or using the Platform you accept these Terms. If you act for an organisation, you confirm that you may bind it to them.',
    ],
  },
  {
    title: 'Platform scope',
    paragraphs: [
      'The Platform lets you connect, browse, edit, monitor and analyse databases hosted elsewhere. We do not host your Connected Databases and are not responsible for their availability.',
    ],
  },
  {
    title: 'License and permitted use',
    paragraphs: [
      'We grant you a personal, non-exclusive, non-transferable licence to use the Platform for managing databases you are authorised to manage.',
      'You may not use the Platform to access systems without permission, to disrupt other users, or to reverse engineer the hosted service.',
    ],
  },
  {
    title: 'User accounts',
    paragraphs: [
      'You are responsible for the accuracy of your account details and for all activity under your account. Keep your password secret and tell us at once if you suspect misuse.',
    ],
  },
  {
    title: 'Database connections',
    paragraphs: [
      'Every operation you start on a Connected Database runs with the Credentials you supplied. Changes made through the Platform are real changes to your database.',
    ],
  },
  {
    title: 'Data responsibility',
    paragraphs: [
      'You remain the owner and controller of your User Data. You are responsible for having the rights to process it and for keeping your own backups.',
    ],
  },
  {
    title: 'Credential security',
    paragraphs: [
      'Credentials are stored encrypted and are never shown again after you submit them. Use database users with the least privileges your work requires and rotate them regularly.',
    ],
  },
  {
    title: 'AI-powered features',
    paragraphs: [
      'AI Features produce suggestions, not guarantees. Review every proposed change before approving it; approved changes run against your database exactly as shown.',
    ],
  },
  {
    title: 'Workspaces and teams',
    paragraphs: [
      'Members you invite to a Workspace may see and act on its Projects within the rights you grant them. You are responsible for whom you invite.',
    ],
  },
  {
    title: 'Billing and payments',
    paragraphs: [
      'Paid plans, when offered, are billed in advance for each billing period. Fees are non-refundable except where the law requires otherwise.',
    ],
  },
  {
    title: 'Termination',
    paragraphs: [
      'You may stop using the Platform at any time. We may suspend or close accounts that breach these Terms or put other users at risk, with notice where reasonably possible.',
    ],
  },
  {
    title: 'No warranty',
    paragraphs: [
      'The Platform is provided "as is" and "as available", without warranties of any kind, including fitness for a particular purpose and uninterrupted operation.',
    ],
  },
  {
    title: 'Limitation of liability',
    paragraphs: [
      'To the extent the law allows, we are not liable for indirect or consequential losses, or for loss of data in a Connected Database, arising from your use of the Platform.',
    ],
  },
  {
    title: 'Indemnification',
    paragraphs: [
      'You agree to indemnify us against claims arising from your User Data, your use of the Platform in breach of these Terms, or your violation of the rights of others.',
    ],
  },
  {
    title: 'Governing law and disputes',
    paragraphs: [
      'These Terms are governed by the law of the operator’s place of business. Disputes go first to good-faith negotiation, then to the competent courts of that place.',
    ],
  },
  {
    title: 'Changes to these terms',
    paragraphs: [
      'We may update these Terms. Material changes are announced in the Platform before they take effect; continuing to use the Platform afterwards means you accept them.',
    ],
  },
  {
    title: 'Contact information',
    paragraphs: ['Use the operator’s published contacts for each kind of request:'],
    points: [
      { strong: 'Legal notices', note: '— the operator’s legal contact.' },
      {
        strong: 'Security incidents',
        note: '— the operator’s security contact; report suspected breaches at once.',
      },
      { strong: 'Billing and account support', note: '— the operator’s support contact.' },
    ],
  },
];

export const TERMS_FINAL =
  'By pressing "I Accept & Continue" you confirm that you have read all sections of these Terms, ' +
  'understood them, and agree to be bound by them.';

export const WARNING_SUBLINE = 'Critical advisory · Read before connecting any database';

export const WARNING_INTRO =
  'Varnel is in public beta. Features may change, break or disappear without notice, and the ' +
  'Platform has not yet been through the hardening a finished product receives. Read this ' +
  'advisory in full before you connect any database.';

export const WARNING_SECTIONS: readonly LegalSection[] = [
  {
    title: 'What beta means',
    paragraphs: [
      'Beta software is offered for evaluation. It may contain defects that cause wrong results, failed operations or unexpected changes to connected data.',
    ],
  },
  {
    title: 'Do not use production databases',
    paragraphs: [
      'Connect copies, staging environments or test databases only. Do not connect a database whose loss or corruption would harm your business or your users.',
    ],
  },
  {
    title: 'Security risks',
    paragraphs: [
      'Although Credentials are encrypted, no beta service can promise the absence of vulnerabilities. Assume that any Credential you enter could be exposed, and scope it accordingly.',
    ],
  },
  {
    title: 'Data loss risks',
    paragraphs: [
      'Edits, deletions, migrations, restores and AI-approved changes run directly against your database. A defect could change or remove data you did not intend to touch.',
    ],
  },
  {
    title: 'Availability risks',
    paragraphs: [
      'The service may be slow, interrupted or reset during the beta. Do not rely on it for monitoring, alerting or keep-alive duties that matter.',
    ],
  },
  {
    title: 'Compliance risks',
    paragraphs: [
      'The beta has not been certified against any regulatory framework. Do not process personal, health, payment or other regulated data through it.',
    ],
  },
  {
    title: 'Appropriate use during beta',
    paragraphs: [
      'Use the Platform to explore its features, with data you can afford to lose, and report what does not work as expected.',
    ],
  },
  {
    title: 'Best practices for beta users',
    paragraphs: ['We strongly recommend the following:'],
    points: [
      { strong: 'Create a dedicated, minimum-privilege database user for Varnel.' },
      { strong: 'Back up any database you connect before connecting it.' },
      { strong: 'Monitor your Connected Database independently of Varnel.' },
      {
        strong: "Rotate the Varnel database user's credentials regularly.",
        note: 'Use a rotation interval of 30 days or less.',
      },
      { strong: 'Do not use AI features on sensitive data.' },
    ],
  },
  {
    title: 'Liability and acceptance of risk',
    paragraphs: [
      'By pressing "I Understand & Accept Risks" you accept the risks described above and agree that the operator is not liable for losses arising from them.',
    ],
  },
  {
    title: 'Feedback',
    paragraphs: [
      'Send error reports through the "Report issue" buttons shown with failures, and security concerns to the operator’s published security contact. Your feedback shapes the finished product.',
    ],
  },
];

export const PRIVACY_SUBLINE = 'What Varnel keeps about you, where, and who else sees it';

export const PRIVACY_INTRO =
  'Varnel is a desktop application backed by its own backend service, run by the operator of ' +
  'your installation. This notice lists what that service stores, where it stores it, and the ' +
  'only cases in which anything leaves it.';

export const PRIVACY_SECTIONS: readonly LegalSection[] = [
  {
    title: 'What we store',
    paragraphs: ['The backend service keeps only what the Platform needs to work:'],
    points: [
      {
        strong: 'Your account.',
        note: 'E-mail address, first and last name, country, and your password as a one-way Argon2id hash; the password itself is never stored.',
      },
      {
        strong: 'Your workspace.',
        note: 'Workspace name, display name, base currency, and the dates you accepted the terms and the beta warning.',
      },
      {
        strong: 'Your projects and their connection secrets.',
        note: 'Project names and kinds, and the Credentials you enter (connection strings, passwords, API keys, service-account files), which are encrypted before they are stored.',
      },
      {
        strong: 'Query logs.',
        note: 'The statements Varnel runs on your Connected Databases for you, with their duration, row counts and errors, so you can review them in the logs and monitoring pages.',
      },
      {
        strong: 'What you create in the Platform.',
        note: 'Archived copies of rows you delete (so they can be restored), notifications, schema snapshots, reports, finance entries, feedback and error reports.',
      },
    ],
  },
  {
    title: 'Where it is stored',
    paragraphs: [
      'Everything above lives in the store of our own backend service: an embedded SQLite database in the service’s data folder, or the PostgreSQL database its operator configures. Rows of your Connected Databases are read on request and shown to you; they are not copied into the store, apart from the archived copies of deleted rows.',
    ],
  },
  {
    title: 'How secrets are protected',
    paragraphs: [
      'Connection secrets are sealed with AES-256-GCM under a key that only the backend service holds. They are decrypted in the service’s memory at the moment it connects to your database, and are never written to a log, never shown again in the interface and never sent back to it.',
      'Your session is a signed, short-lived token; your password is checked against its hash and never kept.',
    ],
  },
  {
    title: 'Who else sees your data',
    paragraphs: [
      'Nobody. Varnel sends no usage or error telemetry and shares nothing with advertisers or analytics services. The backend service talks only to the databases and platforms you connect, and sends sign-up codes and password links through the mail server its operator configures.',
      'The one exception is AI: when the operator connects an AI service, the schema, statistics and sample rows an AI feature works on are sent to that service to word its answer. Without one, every AI feature runs inside the backend service.',
    ],
  },
  {
    title: 'How long we keep it',
    paragraphs: [
      'Account, workspace and project data stay until you remove them. Removing a project deletes its encrypted secrets with it. Archived rows stay until you restore or purge them under Settings → Deleted Records.',
    ],
  },
  {
    title: 'Your choices',
    paragraphs: [
      'You can correct your profile in Settings, remove projects at any time, and purge archived rows yourself. For a copy or the deletion of your account, contact the operator of your installation through its published contacts.',
    ],
  },
];

export const GUIDE_SUBLINE = 'From a new account to your first query in a few minutes';

export const GUIDE_INTRO =
  'Varnel puts the databases you run on Supabase, Neon, PostgreSQL, Firebase, MongoDB and MySQL ' +
  'in one window. This guide walks you through the first steps.';

export const GUIDE_SECTIONS: readonly LegalSection[] = [
  {
    title: 'Create your account',
    paragraphs: [
      'Choose "Create one for free" on the sign-in page, fill in your name, work e-mail, password and country, and accept the terms. Enter the six-digit code we e-mail you to confirm the address.',
    ],
  },
  {
    title: 'Set up your workspace',
    paragraphs: [
      'Read and accept the terms of service and the beta warning, then name your workspace and pick the currency finance totals are shown in. You can change both later in Settings.',
    ],
  },
  {
    title: 'Add a project',
    paragraphs: [
      'A project is one connected database. Open "Add Project", choose the platform, and enter its connection details:',
    ],
    points: [
      { strong: 'Supabase:', note: 'the project URL with its anon and service-role keys.' },
      { strong: 'Neon and PostgreSQL:', note: 'a postgres:// connection string.' },
      { strong: 'MySQL:', note: 'host, port, user, password and database.' },
      { strong: 'MongoDB:', note: 'a mongodb:// address and the database name.' },
      { strong: 'Firebase:', note: 'the service-account file of your Firebase project.' },
    ],
  },
  {
    title: 'Browse your tables',
    paragraphs: [
      'Open a project and pick a table in its sidebar. Search by any column, sort, page through the rows, open one to edit it, or add a row with the form or a template. Deleted rows are archived first and can be restored from Settings → Deleted Records.',
    ],
  },
  {
    title: 'Run SQL',
    paragraphs: [
      'The query console runs SQL on the project’s database and shows every result set. Each statement is recorded in the project’s logs with its duration and outcome.',
    ],
  },
  {
    title: 'Keep an eye on things',
    paragraphs: [
      'The dashboard shows every project at a glance; Notifications, the Logs Center and the Health Monitor tell you when something needs attention, and the schema diagram draws your tables and their relationships.',
    ],
  },
  {
    title: 'Get help',
    paragraphs: [
      'Every failure comes with a reference you can report in one click. Ideas and problems are welcome through "Provide feedback" in the sidebar or the feedback page.',
    ],
  },
];
