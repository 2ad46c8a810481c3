import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { setRemoteImages, useRemoteImages } from '../preview';
import { useTheme } from '../theme';
import { LanguageSwitcher } from './LanguageSwitcher';
import { SwitchRow } from './SwitchRow';
import { SyncTab } from './SyncTab';
import { WorkspaceFilesTab } from './WorkspaceFilesTab';

type SettingsTab = 'appearance' | 'language' | 'keyboard' | 'files' | 'sync' | 'about';

const TABS: readonly { id: SettingsTab; labelKey: string; titleKey: string }[] = [
  { id: 'appearance', labelKey: 'settings.tabs.appearance', titleKey: 'settings.appearance.title' },
  { id: 'language', labelKey: 'settings.tabs.language', titleKey: 'settings.language.title' },
  { id: 'keyboard', labelKey: 'settings.tabs.keyboard', titleKey: 'settings.keyboard.title' },
  { id: 'files', labelKey: 'workspaceFiles.tab', titleKey: 'workspaceFiles.title' },
  { id: 'sync', labelKey: 'sync.tab', titleKey: 'sync.title' },
  { id: 'about', labelKey: 'settings.tabs.about', titleKey: 'settings.about.title' },
];

const VERSION_LINE = 'Version 1.3.0';
const REPOSITORY_ADDRESS = 'https://github.com/nimbo-notes/nimbo';

export function SettingsPage() {
  const { t } = useTranslation();
  const [activeTab, setActiveTab] = useState<SettingsTab>('appearance');
  const [mounted, setMounted] = useState(false);

  useEffect(() => setMounted(true), []);
  if (!mounted) return null;

  const active = TABS.find((tab) => tab.id === activeTab)!;

  return (
    <div className="ml-20 flex h-screen flex-col bg-(--background) text-(--on-background)">
      <header className="border-b border-(--outline-variant) p-4">
        <h1 className="text-2xl font-semibold">{t('settings.header')}</h1>
      </header>

      <div className="flex min-h-0 flex-1">
        <div
          role="tablist"
          aria-orientation="vertical"
          className="flex w-[216px] shrink-0 flex-col gap-1 overflow-y-auto border-r border-(--outline-variant) p-4"
        >
          {TABS.map(({ id, labelKey }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={id === activeTab}
              onClick={() => setActiveTab(id)}
              className={`w-full cursor-pointer rounded-md px-3 py-2 text-left ${
                id === activeTab
                  ? 'bg-(--primary-container) text-(--on-primary-container)'
                  : 'hover:bg-(--surface-container-high)'
              }`}
            >
              {t(labelKey)}
            </button>
          ))}
        </div>

        <section role="tabpanel" className="flex-1 overflow-y-auto p-6">
          <h2 className="text-xl font-semibold">{t(active.titleKey)}</h2>
          <div className="mt-6 flex flex-col gap-4">
            {activeTab === 'appearance' && <AppearanceTab />}
            {activeTab === 'language' && <LanguageSwitcher />}
            {activeTab === 'keyboard' && <KeyboardTab />}
            {activeTab === 'files' && <WorkspaceFilesTab />}
            {activeTab === 'sync' && <SyncTab />}
            {activeTab === 'about' && <AboutTab />}
          </div>
        </section>
      </div>
    </div>
  );
}

function AppearanceTab() {
  const { t } = useTranslation();
  const { theme, toggleTheme } = useTheme();
  const remoteImages = useRemoteImages();

  return (
    <>
      <SwitchRow
        title={t('settings.appearance.darkMode')}
        description={t('settings.appearance.description')}
        checked={theme === 'dark'}
        onChange={toggleTheme}
      />
      <SwitchRow
        title={t('settings.appearance.remoteImages')}
        description={t('settings.appearance.remoteImagesDescription')}
        checked={remoteImages}
        onChange={() => void setRemoteImages(!remoteImages)}
      />
    </>
  );
}

function Keycap({ children }: { children: ReactNode }) {
  return <kbd className="rounded bg-(--surface-container-high) px-2 py-1 font-mono text-sm">{children}</kbd>;
}

// The keys the app really answers to: the page's own (Ctrl+N, Ctrl+K, Ctrl+S, F11, Escape) and
// the text editor's (find, replace, go to line, undo, redo). The key names are not translated.
const SHORTCUTS: readonly { labelKey: string; keys: readonly string[] }[] = [
  { labelKey: 'settings.keyboard.saveNote', keys: ['Ctrl', 'S'] },
  { labelKey: 'settings.keyboard.newNote', keys: ['Ctrl', 'N'] },
  { labelKey: 'settings.keyboard.searchNotes', keys: ['Ctrl', 'K'] },
  { labelKey: 'settings.keyboard.findInNote', keys: ['Ctrl', 'F'] },
  { labelKey: 'settings.keyboard.replaceInNote', keys: ['Ctrl', 'H'] },
  { labelKey: 'settings.keyboard.findNext', keys: ['Ctrl', 'G'] },
  { labelKey: 'settings.keyboard.goToLine', keys: ['Ctrl', 'Alt', 'G'] },
  { labelKey: 'settings.keyboard.undo', keys: ['Ctrl', 'Z'] },
  { labelKey: 'settings.keyboard.redo', keys: ['Ctrl', 'Y'] },
  { labelKey: 'settings.keyboard.fullscreen', keys: ['F11'] },
  { labelKey: 'settings.keyboard.closeDialog', keys: ['Esc'] },
];

function KeyboardTab() {
  const { t } = useTranslation();
  return (
    <div className="grid grid-cols-2 gap-4">
      {SHORTCUTS.map(({ labelKey, keys }) => (
        <div key={labelKey}>
          <h3 className="font-medium">{t(labelKey)}</h3>
          <div className="mt-1 flex gap-1">
            {keys.map((key) => (
              <Keycap key={key}>{key}</Keycap>
            ))}
          </div>
        </div>
      ))}
    </div>
  );
}

function AboutTab() {
  const { t } = useTranslation();
  return (
    <>
      <div className="flex items-center gap-4">
        <div className="size-16 shrink-0 overflow-hidden rounded-lg bg-(--primary)">
          <img src="/logo.svg" alt="logo" className="size-full" />
        </div>
        <div>
          <h3 className="text-lg font-medium">Nimbo</h3>
          <p className="text-sm text-(--on-surface-variant)">{VERSION_LINE}</p>
        </div>
      </div>

      <div className="text-justify">
        <h3 className="mb-2 font-medium">{t('settings.about.descriptionTitle')}</h3>
        <p className="text-(--on-surface-variant)">{t('settings.about.description')}</p>
        <p className="mt-2 text-(--on-surface-variant)">{t('settings.about.descriptionTwo')}</p>
      </div>

      <div>
        <h3 className="mb-2 font-medium">{t('settings.about.links')}</h3>
        <div className="flex gap-4">
          <span className="text-(--primary)">GitHub:</span>
          {/* Plain text, not a link: one click selects the whole address for copying. */}
          <span className="text-(--secondary) underline select-all">{REPOSITORY_ADDRESS}</span>
        </div>
      </div>
    </>
  );
}
