// The person's own message with each block the markdown draws on their bubble: a code card, a quote
// and a table, for the checks that the bubble keeps what it holds readable.
export const USER_BUBBLE_MESSAGE = [
  "Проверьте страницу:",
  '```html\n<h1 class="title">Привет</h1>\n<p>Пример страницы</p>\n```',
  "> Цитата из прошлого ответа",
  "| Поле | Значение |\n| --- | --- |\n| Заголовок | Привет |",
].join("\n\n");
