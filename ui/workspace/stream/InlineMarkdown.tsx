// The inline tokens of a block as React text, with the chat search's marks per token.
import { Fragment, memo, useMemo, type ReactNode } from "react";
import { parseInlineMarkdown } from "../text/markdownInline";
import { matchPieces } from "../text/searchMarks";
import { boundedBidi } from "../../state/displayName";

export interface InlineMarkdownProps {
  text: string;
  searchQuery: string;
  isCurrentHitMessage: boolean;
}

/** The text with every occurrence of the query as a search mark; the text alone when there is none. */
export function highlightMatches(text: string, query: string, isCurrent: boolean): ReactNode {
  const pieces = matchPieces(text, query);
  if (!pieces) return text;
  const markClass = isCurrent ? "orv-search-mark is-current" : "orv-search-mark";
  return pieces.map((piece, i) =>
    piece.mark ? (
      <mark key={i} className={markClass}>
        {piece.text}
      </mark>
    ) : (
      <Fragment key={i}>{piece.text}</Fragment>
    ),
  );
}

export const InlineMarkdown = memo(function InlineMarkdown({ text, searchQuery, isCurrentHitMessage }: InlineMarkdownProps) {
  // Tokens once per text; a new query only re-marks them. Each token is drawn kept from reordering
  // the tokens after it.
  const tokens = useMemo(() => parseInlineMarkdown(text).map((token) => ({ ...token, text: boundedBidi(token.text) })), [text]);
  return (
    <>
      {tokens.map((token, i) => {
        const content = highlightMatches(token.text, searchQuery, isCurrentHitMessage);
        switch (token.type) {
          case "bold":
            return <strong key={i}>{content}</strong>;
          case "italic":
            return <em key={i}>{content}</em>;
          case "code":
            return (
              <code key={i} className="orv-inline-code">
                {content}
              </code>
            );
          case "link":
            return (
              <a key={i} className="orv-md-link" href={token.href} target="_blank" rel="noopener noreferrer">
                {content}
              </a>
            );
          case "text":
            return <Fragment key={i}>{content}</Fragment>;
          default: {
            const never: never = token;
            return never;
          }
        }
      })}
    </>
  );
});
