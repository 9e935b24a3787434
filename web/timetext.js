// Times in seconds as a person reads them, rounded to the millisecond:
// 2:11.646, and 1:02:03.004 past an hour.
export function timetext(seconds) {
  // The JSON report's seconds have at most six decimals; the small addition
  // keeps a half millisecond that binary fractions put just below from
  // rounding down.
  const total = Math.floor(seconds * 1000 + 0.5 + 1e-6);
  const milli = total % 1000;
  const whole = (total - milli) / 1000;
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor(whole / 60) % 60;
  const tail = `${String(whole % 60).padStart(2, '0')}.${String(milli).padStart(3, '0')}`;
  return hours ? `${hours}:${String(minutes).padStart(2, '0')}:${tail}` : `${minutes}:${tail}`;
}
