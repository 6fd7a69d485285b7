// A lint rule for the state code: a frame's member is read with the type its frame's check gives
// it, never cast to another. It refuses `as` and angle-bracket casts of a frame (a value named
// `frame`, or any `x.frame`) and of a member read from one, however deep (`frame.a.b as T`,
// `(event.frame as T).reason`). `as const` is not a cast of a type and passes.

/** Whether the expression is a frame, or a member read (at any depth) from one. */
function isFrameOrMember(node) {
  let at = node.type === "ChainExpression" ? node.expression : node;
  for (;;) {
    if (at.type === "Identifier") return at.name === "frame";
    if (at.type !== "MemberExpression") return false;
    if (!at.computed && at.property.type === "Identifier" && at.property.name === "frame") return true;
    at = at.object.type === "ChainExpression" ? at.object.expression : at.object;
  }
}

function isConstAssertion(node) {
  const type = node.typeAnnotation;
  return type?.type === "TSTypeReference" && type.typeName.type === "Identifier" && type.typeName.name === "const";
}

export const frameMemberCasts = {
  meta: {
    type: "problem",
    docs: { description: "refuses casts of inbound frames and their members" },
    messages: { cast: "a frame's member has the type its frame's check gives it: name it in the frame's shape instead of casting it." },
    schema: [],
  },
  create(context) {
    const check = (node) => {
      if (!isConstAssertion(node) && isFrameOrMember(node.expression)) context.report({ node, messageId: "cast" });
    };
    return { TSAsExpression: check, TSTypeAssertion: check };
  },
};
