// What the rest of the front end uses of crash reports and feedback.
export { scrubText, scrubOptional } from './scrub';
export {
  CRASH_RETENTION_DAYS,
  FEEDBACK_RETENTION_DAYS,
  deleteAllSentCrashReports,
  deleteAllSentFeedbackReports,
  readSentCrashReports,
  readSentFeedbackReports,
  type DeleteOutcome,
  type SentReportRecord,
} from './sentStore';
