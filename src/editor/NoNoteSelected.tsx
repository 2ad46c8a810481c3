import { FileText } from 'lucide-react';
import { useTranslation } from 'react-i18next';

// What the editor's side shows with no note open; also drawn while the editor's code loads.
export function NoNoteSelected() {
  const { t } = useTranslation();
  return (
    <div className="flex h-full items-center justify-center bg-(--surface-container-low)">
      <div className="max-w-[448px] p-8 text-center">
        <FileText size={48} strokeWidth={2} className="mx-auto text-(--primary)" />
        <h2 className="mt-4 text-2xl font-bold text-(--on-surface)">{t('editor.noNoteSelected')}</h2>
        <p className="mt-2 text-(--on-surface-variant)">{t('editor.selectNotePrompt')}</p>
      </div>
    </div>
  );
}
