// A lint rule for the state code: a frame's member is read with the type its frame's check gives
// it, never cast to another. It refuses `as` and angle-bracket casts of a frame and of any value read
// from one, however it got its name: a value named `frame` or any `x.frame`, a value whose declared
// type is a frame's (`FrameOf<…>`, a type named `…Frame`), a member read from one at any depth, and a
// variable or parameter the code filled from one (`const { tg_auth: tg } = frame`, `const p =
// frame.providers[0]`, `for (const p of frame.providers)`, `frame.providers.map((p) => …)`).
// `as const` is not a cast of a type and passes.

/** Array methods whose answer, or whose callback's first argument, is an element of the list. */
const ELEMENT_METHODS = new Set(["at", "find", "findLast", "filter", "slice", "map", "flatMap", "forEach", "some", "every", "reduce", "sort", "toSorted"]);

/** Whether a type annotation names a frame's type. */
function isFrameType(type) {
  if (!type) return false;
  switch (type.type) {
    case "TSTypeAnnotation":
      return isFrameType(type.typeAnnotation);
    case "TSTypeReference":
      return type.typeName.type === "Identifier" && (type.typeName.name === "FrameOf" || /Frame$/.test(type.typeName.name));
    case "TSIndexedAccessType":
      return isFrameType(type.objectType);
    case "TSArrayType":
      return isFrameType(type.elementType);
    case "TSUnionType":
    case "TSIntersectionType":
      return type.types.some(isFrameType);
    default:
      return false;
  }
}

function unwrap(node) {
  let at = node;
  while (at.type === "ChainExpression" || at.type === "TSNonNullExpression") at = at.expression;
  return at;
}

function findVariable(scope, name) {
  for (let at = scope; at; at = at.upper) {
    const variable = at.set.get(name);
    if (variable) return variable;
  }
  return undefined;
}

/** Reads values back to where they came from, each variable once. */
class Origins {
  constructor(sourceCode) {
    this.sourceCode = sourceCode;
    this.judged = new Map();
  }

  /** Whether the expression is a frame, or a value read (at any depth) from one. */
  fromFrame(node) {
    const at = unwrap(node);
    switch (at.type) {
      case "Identifier":
        return at.name === "frame" || this.variableFromFrame(findVariable(this.sourceCode.getScope(at), at.name));
      case "MemberExpression":
        if (!at.computed && at.property.type === "Identifier" && at.property.name === "frame") return true;
        return this.fromFrame(at.object);
      case "CallExpression": {
        const callee = unwrap(at.callee);
        return callee.type === "MemberExpression" && !callee.computed && ELEMENT_METHODS.has(callee.property.name) && this.fromFrame(callee.object);
      }
      case "LogicalExpression":
        return this.fromFrame(at.left) || this.fromFrame(at.right);
      case "ConditionalExpression":
        return this.fromFrame(at.consequent) || this.fromFrame(at.alternate);
      case "TSAsExpression":
      case "TSSatisfiesExpression":
        return this.fromFrame(at.expression);
      default:
        return false;
    }
  }

  variableFromFrame(variable) {
    if (!variable) return false;
    const known = this.judged.get(variable);
    if (known !== undefined) return known;
    // a variable that reaches itself through its own definition is judged by its other sources
    this.judged.set(variable, false);
    const verdict = variable.defs.some((def) => this.definitionFromFrame(def));
    this.judged.set(variable, verdict);
    return verdict;
  }

  definitionFromFrame(def) {
    if (def.type === "Variable") {
      const declarator = def.node;
      // the `never` of an exhaustive switch holds no frame the compiler knows of
      if (declarator.id.typeAnnotation?.typeAnnotation.type === "TSNeverKeyword") return false;
      if (isFrameType(declarator.id.typeAnnotation)) return true;
      if (declarator.init) return this.fromFrame(declarator.init);
      const loop = def.parent?.parent;
      return (loop?.type === "ForOfStatement" || loop?.type === "ForInStatement") && loop.left === def.parent && this.fromFrame(loop.right);
    }
    if (def.type === "Parameter") {
      if (isFrameType(def.name.typeAnnotation)) return true;
      // the first parameter of a callback handed to a list method of a frame's list
      const fn = def.node;
      const call = fn.parent;
      if (call?.type !== "CallExpression" || !call.arguments.includes(fn) || !fn.params[0]) return false;
      const first = fn.params[0];
      const named = first.type === "AssignmentPattern" ? first.left : first;
      if (!containsNode(named, def.name)) return false;
      const callee = unwrap(call.callee);
      return callee.type === "MemberExpression" && !callee.computed && ELEMENT_METHODS.has(callee.property.name) && this.fromFrame(callee.object);
    }
    return false;
  }
}

/** Whether `inner` is `outer` or lies within it. */
function containsNode(outer, inner) {
  for (let at = inner; at; at = at.parent) if (at === outer) return true;
  return false;
}

function isConstAssertion(node) {
  const type = node.typeAnnotation;
  return type?.type === "TSTypeReference" && type.typeName.type === "Identifier" && type.typeName.name === "const";
}

export const frameMemberCasts = {
  meta: {
    type: "problem",
    docs: { description: "refuses casts of inbound frames and of values read from them" },
    messages: { cast: "a frame's member has the type its frame's check gives it: name it in the frame's shape instead of casting it." },
    schema: [],
  },
  create(context) {
    const origins = new Origins(context.sourceCode);
    const check = (node) => {
      if (!isConstAssertion(node) && origins.fromFrame(node.expression)) context.report({ node, messageId: "cast" });
    };
    return { TSAsExpression: check, TSTypeAssertion: check };
  },
};
