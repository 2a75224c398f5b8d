// Tables: the `tbl ` control header holds the common object properties
// (size, position, outer margins, z-order, wrap, numbering, id); the TABLE
// record the table's own (page break, repeated header, cell spacing, inner
// margins, border fill, zones); then each cell is a LIST_HEADER followed by
// its paragraphs. Real files store in "Row Size" the number of cells in each
// row. The cell LIST_HEADER is usually 47 bytes: paragraph count, list
// properties, the 26 bytes of cell properties, the text width, and an
// optional parameter set naming the cell (its field name).
import { TAG, Fields } from '../records.mjs';
import { attrs, elem } from '../common.mjs';
import { listHeader, subList, listsOrLost, paramSetString, objectCommon, objectAttrs, szXml, posXml, marginXml, captionOf, captionXml, shapeCommentXml, leadOf, isControlData, parameterSetXml } from './section_common.mjs';
import { cellKey } from '../extras.mjs';
import { CELL, TABLE, unpack } from '../layouts.mjs';

export function tableRecord(data) {
  const f = new Fields(data);
  const props = f.u32();
  const rows = f.u16();
  const cols = f.u16();
  const cellSpacing = f.u16();
  const inMargin = [f.u16(), f.u16(), f.u16(), f.u16()];
  const rowSizes = [];
  for (let i = 0; i < rows; i++) rowSizes.push(f.u16());
  const borderFill = f.u16();
  const zoneCount = f.u16();
  const zones = [];
  for (let i = 0; i < zoneCount && f.left >= 10; i++) {
    // Rows first, whatever the format document says: the word processor
    // reads a zone of a five-column table as row 18, columns 0 to 4.
    zones.push({ startRow: f.u16(), startCol: f.u16(), endRow: f.u16(), endCol: f.u16(), borderFill: f.u16() });
  }
  return { props, rows, cols, cellSpacing, inMargin, rowSizes, borderFill, zones };
}

// A cell's LIST_HEADER read whole.
export function cellRecord(data) {
  const lh = listHeader(data);
  const f = lh.f;
  const cell = {
    lh,
    col: f.u16(),
    row: f.u16(),
    colSpan: f.u16(),
    rowSpan: f.u16(),
    width: f.u32(),
    height: f.u32(),
    margin: [f.u16(), f.u16(), f.u16(), f.u16()],
    borderFill: f.u16(),
    textWidth: f.u32(),
    name: '',
  };
  cell.name = cellName(f);
  return cell;
}

// After the text width a flag byte and an optional parameter set: a cell's
// field name is its string item.
function cellName(f) {
  f.u8();
  return paramSetString(f);
}

// HWP copies we wrote before the cell's own margins had their bit keep
// the flag and margins in our record (`extras`).
function cellXml(cell, paras, st, tableId) {
  const p = unpack(CELL, cell.lh.props);
  const key = cellKey(tableId, cell.col, cell.row);
  const kept = st.ctx?.extras?.cells.get(key);
  const a = attrs([
    ['name', cell.name],
    ['header', p.header],
    ['hasMargin', kept ? kept[0] : p.hasMargin],
    ['protect', p.protect],
    ['editable', p.editable],
    ['dirty', p.dirty],
    ['borderFillIDRef', st.fillRef(cell.borderFill)],
  ]);
  return (
    `<hp:tc${a}>` +
    subList(cell.lh, st.paragraphs(paras), false, st.ctx?.extras?.cellMetaTags.get(key)) +
    elem('hp:cellAddr', [['colAddr', cell.col], ['rowAddr', cell.row]]) +
    elem('hp:cellSpan', [['colSpan', cell.colSpan], ['rowSpan', cell.rowSpan]]) +
    elem('hp:cellSz', [['width', cell.width], ['height', cell.height]]) +
    marginXml('hp:cellMargin', kept ? kept.slice(1) : cell.margin) +
    '</hp:tc>'
  );
}

// Cells into rows: by the stored cell counts when they add up, else by
// each cell's row address.
function rowsOf(cells, t) {
  const total = t.rowSizes.reduce((a, b) => a + b, 0);
  const rows = [];
  if (total === cells.length && t.rowSizes.every((n) => n > 0)) {
    let i = 0;
    for (const n of t.rowSizes) {
      rows.push(cells.slice(i, i + n));
      i += n;
    }
    return rows;
  }
  const byRow = new Map();
  for (const c of cells) {
    if (!byRow.has(c.cell.row)) byRow.set(c.cell.row, []);
    byRow.get(c.cell.row).push(c);
  }
  return [...byRow.keys()].sort((x, y) => x - y).map((k) => byRow.get(k));
}

export function table(node, st) {
  const c = objectCommon(node.data);
  const rec = node.kids.find((k) => k.tag === TAG.TABLE);
  const t = tableRecord(rec ? rec.data : Buffer.alloc(0));
  // Real files keep the table's control data ahead of its caption.
  const lead = leadOf(node, TAG.TABLE);
  const caption = captionOf(lead.filter((k) => !isControlData(k)), st);
  const data = parameterSetXml(lead.filter(isControlData), st);
  const cells = listsOrLost(node.kids.slice(node.kids.indexOf(rec) + 1), st).map((l) => ({ cell: cellRecord(l.head.data), paras: l.paras }));
  // The pairs' tables with bit 26 set are adjusted all the same.
  const tp = unpack(TABLE, t.props);
  const a = attrs([
    ...objectAttrs(c, st),
    ['pageBreak', tp.pageBreak],
    ['repeatHeader', tp.repeatHeader],
    ['rowCnt', t.rows],
    ['colCnt', t.cols],
    ['cellSpacing', t.cellSpacing],
    ['borderFillIDRef', st.fillRef(t.borderFill)],
    ['noAdjust', tp.noAdjust],
  ]);
  let out = szXml(c) + posXml(c) + marginXml('hp:outMargin', c.margin) + captionXml(caption, st) + shapeCommentXml(c) + marginXml('hp:inMargin', t.inMargin);
  if (t.zones.length) {
    out +=
      '<hp:cellzoneList>' +
      t.zones
        .map((z) =>
          elem('hp:cellzone', [['startRowAddr', z.startRow], ['startColAddr', z.startCol], ['endRowAddr', z.endRow], ['endColAddr', z.endCol], ['borderFillIDRef', st.fillRef(z.borderFill)]]),
        )
        .join('') +
      '</hp:cellzoneList>';
  }
  for (const row of rowsOf(cells, t)) out += `<hp:tr>${row.map((x) => cellXml(x.cell, x.paras, st, c.id)).join('')}</hp:tr>`;
  return `<hp:tbl${a}>${out}${data}</hp:tbl>`;
}
