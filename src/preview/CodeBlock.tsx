import { Check, Copy } from 'lucide-react';
import { memo, useState, type CSSProperties, type HTMLAttributes } from 'react';
import { useTranslation } from 'react-i18next';
import { Prism as SyntaxHighlighter } from 'react-syntax-highlighter';
import { DEFAULT_SYNTAX_THEME, SYNTAX_THEME_STYLES, type SyntaxThemeName } from './syntaxThemes';

const COPIED_FOR_MS = 2000;

// Page values laid over the theme's block entry; the theme's own corner radius still wins
// over the 8 px of the class names.
const BLOCK_STYLE: CSSProperties = {
  display: 'block',
  maxWidth: '100%',
  overflowX: 'auto',
  margin: 0,
  fontSize: '14px',
  lineHeight: 1.5,
};

// Replaces the theme's code entry, so the theme's fonts never reach the text.
const CODE_PROPS = {
  style: { display: 'block', padding: '16px', whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' } satisfies CSSProperties,
};

type BlockAttributes = Omit<HTMLAttributes<HTMLElement>, 'children'>;

interface HighlightedCodeProps extends BlockAttributes {
  code: string;
  language?: string;
  theme: SyntaxThemeName;
}

// Highlighting is the costly part of a render, so it is skipped while code, language and theme stay the same.
const HighlightedCode = memo(function HighlightedCode({ code, language, theme, ...blockAttributes }: HighlightedCodeProps) {
  return (
    <SyntaxHighlighter
      {...blockAttributes}
      language={language ?? 'text'}
      style={SYNTAX_THEME_STYLES[theme]}
      PreTag="span"
      className="rounded-lg border border-(--outline) shadow-lg"
      customStyle={BLOCK_STYLE}
      codeTagProps={CODE_PROPS}
    >
      {code.replace(/\n$/, '')}
    </SyntaxHighlighter>
  );
});

// Without a language the code is shown plain and without a badge.
export interface CodeBlockProps extends BlockAttributes {
  language?: string;
  children: string;
  theme?: SyntaxThemeName;
}

// Built of spans shown as blocks, so it stays valid inside the paragraph that raw HTML may put it in.
export function CodeBlock({ language, children, theme = DEFAULT_SYNTAX_THEME, ...blockAttributes }: CodeBlockProps) {
  const { t } = useTranslation();
  const [copied, setCopied] = useState(false);

  const copyCode = async () => {
    try {
      await navigator.clipboard.writeText(children);
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_FOR_MS);
    } catch (err) {
      console.error('Failed to copy text: ', err);
    }
  };

  return (
    <span className="relative my-3 block overflow-x-auto">
      <span className="absolute top-2 right-2 z-10 flex gap-1">
        {language !== undefined && (
          <span className="rounded border border-(--outline) bg-(--surface-container-high) px-2 py-1 text-xs text-(--on-surface-container-high)">
            {language}
          </span>
        )}
        <button
          type="button"
          title={t('editor.copyCode')}
          onClick={copyCode}
          className="group rounded border border-(--outline) bg-(--surface-container-high) p-1.5 transition-all duration-200 hover:bg-(--surface-container-highest)"
        >
          {copied ? (
            <Check size={12} className="text-[oklch(72.3%_0.219_149.579)]" />
          ) : (
            <Copy size={12} className="text-(--on-surface-container-high) group-hover:text-(--primary)" />
          )}
        </button>
      </span>
      <HighlightedCode {...blockAttributes} code={children} language={language} theme={theme} />
    </span>
  );
}
