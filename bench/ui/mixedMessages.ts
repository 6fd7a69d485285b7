// A conversation of mixed messages (markdown, code, a table, plain text, an approval card now and
// then) for the interface's benchmarks.
import type { ChatMessage } from "../../ui/state/chatMessage";
import type { MessageView } from "../../ui/state/viewRecords";

const SNIPPETS = [
  "Собрал **сборку** и проверил `changelog`, подробности в [трекере](https://example.org/i/1).",
  "## Итог\n\n1. Обновить версию\n2. Прогнать *тесты*\n3. Опубликовать\n\n> Нужно подтверждение владельца.",
  '```ts\nexport function bump(v: string): string {\n  const [a, b] = v.split(".");\n  return `${a}.${Number(b) + 1}.0`;\n}\n```',
  "| Пакет | Размер |\n|--|--:|\n| orv-desktop | 4.2 МБ |\n| orv-cli | 812 КБ |",
  "Короткий ответ без разметки, пара предложений о том, что сделано и что осталось.",
];

export function mixedMessages(count: number, from = 0): MessageView[] {
  return Array.from({ length: count }, (_, k) => {
    const i = from + k;
    const message: MessageView = {
      id: `m${i}`,
      agentId: "a",
      sessionId: "s",
      role: i % 3 === 0 ? "user" : "assistant",
      text: SNIPPETS[i % SNIPPETS.length] ?? "",
      createdAt: 1_700_000_000_000 + i * 1000,
    };
    if (i % 50 === 7)
      message.approval = {
        id: `ap${i}`,
        title: "Выполнить команду",
        command: "make release",
        kind: "approval",
        status: "pending",
        createdAt: message.createdAt,
      };
    return message;
  });
}

/** The same conversation as the records the pool keeps: what the controller's snapshot turns into `mixedMessages`. */
export function mixedChatMessages(count: number, from = 0): ChatMessage[] {
  return mixedMessages(count, from).map((view): ChatMessage => {
    const message: ChatMessage = { id: view.id, role: view.role, kind: "text", content: view.text, ts: view.createdAt, createdAt: "" };
    if (view.role === "user") message.status = "sent";
    const approval = view.approval;
    if (approval) {
      message.actionFrame = {
        id: approval.id,
        description: approval.title,
        choices: [
          { label: "Разрешить", data: `${approval.id}:once` },
          { label: "Запретить", data: `${approval.id}:deny` },
        ],
      };
      if (approval.command !== undefined) message.actionFrame.command = approval.command;
    }
    return message;
  });
}
