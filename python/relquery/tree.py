"""The query tree of a run as a small SVG drawing, from the run's steps: one box per step
(its operator, or the table's name), the table it gave under it, and a line to each operand."""

from __future__ import annotations

from html import escape

_WIDTH, _HEIGHT, _GAP_X, _GAP_Y = 150, 40, 16, 30


def _children(steps) -> dict:
    children = {index: [] for index in range(len(steps))}
    for index, step in enumerate(steps):
        if step.parent >= 0:
            children[step.parent].append(index)
    # Steps are listed in the order they finished, the right operand first; the drawing
    # shows operands in the order they stand in the query.
    for kids in children.values():
        kids.sort(key=lambda at: (steps[at].line, steps[at].column))
    return children


def _label(step) -> tuple:
    head = step.name if step.op == "table" else step.op
    rows = "1 row" if step.rowcount == 1 else f"{step.rowcount} rows"
    return _short(head, 22), _short(f"{step.name if step.op != 'table' else ''} {rows}".strip(), 24)


def _short(text: str, most: int) -> str:
    return text if len(text) <= most else text[: most - 1] + "\u2026"


def tree_svg(steps) -> str:
    """The SVG text of the tree of `steps` (a Result's steps); empty without steps."""
    if not steps:
        return ""
    children = _children(steps)
    root = len(steps) - 1
    places = {}
    slot = [0]

    def lay(index: int, depth: int) -> float:
        kids = children[index]
        if not kids:
            x = slot[0]
            slot[0] += 1
        else:
            xs = [lay(kid, depth + 1) for kid in kids]
            x = sum(xs) / len(xs)
        places[index] = (x, depth)
        return x

    lay(root, 0)
    depth = max(d for _, d in places.values()) + 1
    width = slot[0] * (_WIDTH + _GAP_X) + _GAP_X
    height = depth * (_HEIGHT + _GAP_Y) + _GAP_Y

    def box(index):
        x, d = places[index]
        return _GAP_X + x * (_WIDTH + _GAP_X), _GAP_Y / 2 + d * (_HEIGHT + _GAP_Y)

    # Drawn at its own size where there is room, scaled down to the width there is.
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" class="relquery-tree" width="{width:.0f}" '
             f'height="{height:.0f}" viewBox="0 0 {width:.0f} {height:.0f}" '
             f'style="max-width:100%;height:auto" font-family="sans-serif" font-size="12">']
    for index, kids in children.items():
        if index not in places:
            continue
        px, py = box(index)
        for kid in kids:
            kx, ky = box(kid)
            parts.append(f'<line x1="{px + _WIDTH / 2:.0f}" y1="{py + _HEIGHT:.0f}" '
                         f'x2="{kx + _WIDTH / 2:.0f}" y2="{ky:.0f}" stroke="#888"/>')
    for index in sorted(places):
        step = steps[index]
        x, y = box(index)
        head, body = _label(step)
        fill = "#e8f0fe" if step.op != "table" else "#f1f3f4"
        parts.append(f'<g><title>{escape(step.op)} {step.line}:{step.column} '
                     f'{escape(", ".join(step.columns))}</title>'
                     f'<rect x="{x:.0f}" y="{y:.0f}" width="{_WIDTH}" height="{_HEIGHT}" rx="6" '
                     f'fill="{fill}" stroke="#5f6368"/>'
                     f'<text x="{x + _WIDTH / 2:.0f}" y="{y + 16:.0f}" text-anchor="middle" '
                     f'font-weight="bold">{escape(head)}</text>'
                     f'<text x="{x + _WIDTH / 2:.0f}" y="{y + 32:.0f}" text-anchor="middle" '
                     f'fill="#444">{escape(body)}</text></g>')
    parts.append("</svg>")
    return "".join(parts)
