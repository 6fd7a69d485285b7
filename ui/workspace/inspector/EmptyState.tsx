// The inspector's empty state: a large icon, a title and one paragraph (and anything below).
import type { ReactNode } from "react";
import type { LineIcon } from "../../kit/lineIcons";

export function EmptyState({ icon: Icon, title, children, after }: { icon: LineIcon; title: string; children: ReactNode; after?: ReactNode }) {
  return (
    <div className="orv-ins-empty">
      <Icon size={28} aria-hidden />
      <div className="orv-ins-empty-title">{title}</div>
      <p>{children}</p>
      {after}
    </div>
  );
}
