type Catalogue = { [member: string]: string | Catalogue };

const CODES = ['en', 'fr', 'de'] as const;

// The files' exact bytes, as the host serves them.
const files = import.meta.glob<string>('/public/locales/*/translation.json', {
  query: '?raw',
  import: 'default',
  eager: true,
});

function readCatalogue(code: string): string {
  return files[`/public/locales/${code}/translation.json`];
}

function flatten(catalogue: Catalogue, prefix = ''): [string, string][] {
  return Object.entries(catalogue).flatMap(([member, value]) =>
    typeof value === 'string' ? [[prefix + member, value]] : flatten(value, `${prefix}${member}.`),
  );
}

const raw = Object.fromEntries(CODES.map((code) => [code, readCatalogue(code)]));
const texts = Object.fromEntries(CODES.map((code) => [code, Object.fromEntries(flatten(JSON.parse(raw[code])))]));

// The English texts that the interface must show word for word.
const ENGLISH: [string, string][] = [
  ['settings.header', 'Settings'],
  ['settings.tabs.appearance', 'Appearance'],
  ['settings.tabs.language', 'Languages'],
  ['settings.tabs.keyboard', 'Keyboard Shortcuts'],
  ['settings.tabs.about', 'About'],
  ['settings.appearance.title', 'Appearance'],
  ['settings.appearance.darkMode', 'Dark Mode'],
  ['settings.appearance.description', 'Switch between light and dark theme'],
  ['settings.language.title', 'Change the language'],
  ['settings.keyboard.title', 'Keyboard Shortcuts'],
  ['settings.keyboard.newFolder', 'New Folder'],
  ['settings.keyboard.saveNote', 'Save Note'],
  ['settings.about.title', 'About'],
  ['settings.about.descriptionTitle', 'Description'],
  ['settings.about.descriptionTwo', 'If the UI and the functionalities of Nimbo seem simple, that is normal. The idea behind Nimbo is: "keep it simple", so that you do not have to be overwhelmed by a lot of features that you do not need. The app is code note-taking focused only.'],
  ['settings.about.links', 'Links'],
  ['navbar.home', 'Home'],
  ['navbar.settings', 'Settings'],
  ['navbar.collapse', 'Collapse'],
  ['panel.folders', 'Folders'],
  ['panel.addFolder', 'Add Folder'],
  ['panel.folderOptions', 'Folder options'],
  ['panel.untitledNote', 'Untitled Note'],
  ['panel.noteOptions', 'Note options'],
  ['panel.renameNote', 'Rename Note'],
  ['panel.deleteNote', 'Delete Note'],
  ['panel.noteTitle', 'Note title'],
  ['panel.create', 'Create'],
  ['panel.cancel', 'Cancel'],
  ['panel.rename', 'Rename'],
  ['panel.deleteNoteConfirm', 'Delete Note'],
  ['panel.deleteNoteWarning', 'Are you sure you want to delete this note? This action cannot be undone.'],
  ['panel.delete', 'Delete'],
  ['panel.createNote', 'Create Note'],
  ['panel.renameFolder', 'Rename Folder'],
  ['panel.deleteFolder', 'Delete Folder'],
  ['panel.createFolder', 'Create Folder'],
  ['panel.folderName', 'Folder name'],
  ['panel.deleteFolderConfirm', 'Delete Folder'],
  ['panel.deleteFolderWarning', 'Are you sure you want to delete this folder? This will also delete all notes inside it.'],
  ['panel.openMenu', 'Open menu'],
  ['panel.closeMenu', 'Close menu'],
  ['panel.moveTo', 'Move to…'],
  ['editor.noNoteSelected', 'No Note Selected'],
  ['editor.selectNotePrompt', 'Select a note or create a new one to begin'],
  ['editor.defaultNoteTitle', 'Untitled Note'],
  ['editor.closeNote', 'Close note'],
  ['editor.words', 'words'],
  ['editor.theme', 'Theme'],
  ['editor.selectTheme', 'Select theme'],
  ['editor.edit', 'Edit'],
  ['editor.preview', 'Preview'],
  ['editor.save', 'Save'],
  ['editor.markdown', 'MARKDOWN'],
  ['editor.switchToPreview', 'Switch to preview'],
  ['editor.markdownPlaceholder', 'Write your markdown here...'],
  ['editor.switchToEditor', 'Switch to editor'],
  ['editor.characters', 'characters'],
  ['editor.export', 'Export'],
  ['editor.exportNote', 'Export Note'],
  ['editor.exportDescription', 'Choose the format for exporting your note'],
  ['editor.exportMarkdown', 'Markdown'],
  ['editor.exportText', 'Plain Text'],
  ['editor.format', 'format'],
  ['editor.exportFailed', 'Export failed. Please try again.'],
  ['editor.split', 'Split'],
  ['editor.mode', 'Mode'],
  ['editor.switchToSplit', 'Switch to split view'],
  ['editor.copyCode', 'Copy code'],
  ['editor.enterFullscreen', 'Enter fullscreen'],
  ['editor.exitFullscreen', 'Exit fullscreen'],
  ['editor.fullscreen', 'Fullscreen'],
  ['common.cancel', 'Cancel'],
  ['common.close', 'Close'],
  ['editor.exportSuccess', 'Note exported successfully'],
  ['search.placeholder', 'Search notes'],
  ['search.noResults', 'No notes found'],
];

// French and German texts fixed word for word: [key, French, German].
const TRANSLATED: [string, string, string][] = [
  ['navbar.home', 'Accueil', 'Startseite'],
  ['settings.tabs.about', 'À propos', 'Über'],
  ['settings.about.descriptionTitle', 'Description', 'Beschreibung'],
  ['panel.addFolder', 'Ajouter un dossier', 'Ordner hinzufügen'],
  ['panel.noteTitle', 'Titre de la note', 'Notizname'],
  ['panel.deleteFolderWarning', 'Êtes-vous sûr de vouloir supprimer ce dossier ? Toutes les notes qu\'il contient seront également supprimées.', 'Bist du sicher, dass du diesen Ordner löschen möchtest? Alle darin enthaltenen Notizen werden ebenfalls gelöscht.'],
  ['editor.selectNotePrompt', 'Sélectionnez une note ou créez-en une nouvelle pour commencer', 'Wählen Sie eine Notiz aus oder erstellen Sie eine neue'],
  ['editor.words', 'mots', 'Wörter'],
  ['editor.markdown', 'MARKDOWN', 'MARKDOWN'],
  ['editor.exportMarkdown', 'Markdown', 'Markdown'],
  ['editor.exportText', 'Texte brut', 'Nur Text'],
  ['editor.split', 'Divisé', 'Geteilt'],
  ['search.placeholder', 'Rechercher dans les notes', 'Notizen durchsuchen'],
];

describe('translation catalogues', () => {
  it.each(CODES)('%s is written with CRLF line ends, two-space indentation and no byte-order mark', (code) => {
    expect(raw[code].charAt(0)).toBe('{');
    expect(raw[code]).toBe(JSON.stringify(JSON.parse(raw[code]), null, 2).replace(/\n/g, '\r\n') + '\r\n');
  });

  it('hold the same 217 keys in the same order, in fourteen sections', () => {
    const englishKeys = Object.keys(texts.en);
    expect(englishKeys).toHaveLength(217);
    expect(Object.keys(JSON.parse(raw.en))).toEqual([
      'settings',
      'navbar',
      'panel',
      'editor',
      'common',
      'search',
      'workspace',
      'trash',
      'history',
      'organise',
      'workspaceFiles',
      'sync',
      'tags',
      'attachments',
    ]);
    expect(Object.keys(texts.fr)).toEqual(englishKeys);
    expect(Object.keys(texts.de)).toEqual(englishKeys);
  });

  it('have a text for every key in every language', () => {
    for (const code of CODES) {
      const empty = Object.entries(texts[code]).filter(([, text]) => text.trim() === '');
      expect(empty, code).toEqual([]);
    }
  });

  it('carry the fixed English texts', () => {
    const shown = Object.fromEntries(ENGLISH.map(([key]) => [key, texts.en[key]]));
    expect(shown).toEqual(Object.fromEntries(ENGLISH));
  });

  it('carry the fixed French and German texts', () => {
    for (const [key, french, german] of TRANSLATED) {
      expect(texts.fr[key], key).toBe(french);
      expect(texts.de[key], key).toBe(german);
    }
  });
});
