import test from 'node:test';
import assert from 'node:assert/strict';
import { csvCell, toCsv } from '../../frontend/js/core/csv.js';

test('cells are quoted, neutralised or left empty as a spreadsheet needs', () => {
  const cases = [
    ['plain', 'plain'],
    ['light rain, windy', '"light rain, windy"'],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ["=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"],
    ['=cmd|x, "quoted"', `"'=cmd|x, ""quoted"""`],
    ['+1 555', "'+1 555"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['-12.50', '-12.50'],
    [-3, '-3'],
    [0, '0'],
    [null, ''],
    [undefined, ''],
    [Number.NaN, ''],
  ];
  for (const [value, expected] of cases) assert.equal(csvCell(value), expected, String(value));
});

test('rows end in CRLF and a comma inside a field keeps the columns', () => {
  const text = toCsv([['time', 'weather', 'latency'], [1, 'rain, heavy', null]]);
  assert.equal(text, 'time,weather,latency\r\n1,"rain, heavy",\r\n');
  assert.equal(toCsv([['a', 'b'], [1, 'x\ny']], { lineBreak: '\n', finalBreak: false }), 'a,b\n1,"x\ny"');
});
