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
import { subList, listsOrLost, paramSetString, objectCommon, objectAttrs, szXml, posXml, marginXml, captionOf, captionXml, shapeCommentXml, leadOf, isControlData, parameterSetXml } from './section_common.mjs';
import { cellKey } from '../extras.mjs';
import { labelXml } from '../paramset.mjs';
import { CELL, LIST, TABLE, unpack } from '../layouts.mjs';
import { CELL_LIST, TABLE_RECORD, readFields, readRecord } from '../fields.mjs';

// A cell's LIST_HEADER read whole: after its fields a flag byte and an
// optional parameter set, whose string item is the cell's field name.
export function cellRecord(data) {
  const f = new Fields(data);
  const cell = readFields(CELL_LIST, f);
  f.u8();
  cell.name = paramSetString(f);
  return Object.assign(cell, unpack(LIST, cell.props));
}

// HWP copies we wrote before the cell's own margins had their bit keep
// the flag and margins in our record (`extras`).
function cellXml(cell, paras, st, tableId) {
  const p = unpack(CELL, cell.props);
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
    subList(cell, st.paragraphs(paras), false, st.ctx?.extras?.cellMetaTags.get(key)) +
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
  const t = readRecord(TABLE_RECORD, rec ? rec.data : Buffer.alloc(0));
  // Real files keep the table's control data ahead of its caption.
  const lead = leadOf(node, TAG.TABLE);
  const caption = captionOf(lead.filter((k) => !isControlData(k)), st);
  // The first record may be the label paper settings.
  const records = lead.filter(isControlData);
  const label = records.length ? labelXml(records[0].data) : null;
  const data = label ? label + parameterSetXml(records.slice(1), st) : parameterSetXml(records, st);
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
  let out = szXml(c) + posXml(c, st) + marginXml('hp:outMargin', c.margin) + captionXml(caption, st) + shapeCommentXml(c) + marginXml('hp:inMargin', t.inMargin);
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
