export declare const RETRASO_DE_LA_CAPA: number;
