import { useEffect, useRef } from 'react';
import { basicSetup } from 'codemirror';
import { EditorView, placeholder as placeholderText } from '@codemirror/view';

interface CodeEditorProps {
  value: string;
  onChange: (text: string) => void;
  label: string;
  placeholder?: string;
}

/**
 * A monospace CodeMirror editor for function sources. The text can also be replaced from
 * outside (a picked template, a loaded source); the user's edits flow back through `onChange`.
 */
export function CodeEditor({ value, onChange, label, placeholder }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const latestChange = useRef(onChange);
  useEffect(() => {
    latestChange.current = onChange;
  });

  useEffect(() => {
    if (!host.current) return;
    const editor = new EditorView({
      doc: value,
      parent: host.current,
      extensions: [
        basicSetup,
        EditorView.contentAttributes.of({ 'aria-label': label }),
        placeholderText(placeholder ?? ''),
        EditorView.updateListener.of((update) => {
          if (update.docChanged) latestChange.current(update.state.doc.toString());
        }),
        EditorView.theme({
          '&': { fontSize: '13px', height: '20rem' },
          '.cm-scroller': { fontFamily: 'ui-monospace, monospace' },
        }),
      ],
    });
    view.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
    };
    // Created once; later values arrive through the effect below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const editor = view.current;
    if (!editor || editor.state.doc.toString() === value) return;
    editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: value } });
  }, [value]);

  return <div ref={host} className="overflow-hidden rounded-md border" />;
}
