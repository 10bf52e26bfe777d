export {
  TABLE_TEMPLATES,
  columnSummary,
  searchTemplates,
  type TableTemplate,
  type TemplateColumn,
} from './catalogue';
export { TableTemplatePicker } from './TableTemplatePicker';
